// Page-side steps several end-to-end files share; each runs in the app's page through app.exec.

// A script of `lines` numbered lines and a countdown of `countdown` seconds, set as a user would.
export function loadScript(lines, countdown) {
  const script = document.getElementById('text-input');
  script.value = Array.from({ length: lines }, (_, i) => `Line ${i + 1} of the evening's script.`).join('\n');
  script.dispatchEvent(new Event('input', { bubbles: true }));
  const slider = document.getElementById('countdown-slider');
  slider.value = String(countdown);
  slider.dispatchEvent(new Event('input', { bubbles: true }));
}
