// Page-side steps several end-to-end files share; each runs in the app's page through app.exec.

// An 80-line script and no countdown, so Start scrolls at once.
export function loadScriptWithoutCountdown() {
  const script = document.getElementById('text-input');
  script.value = Array.from({ length: 80 }, (_, i) => `Line ${i + 1} of the evening's script.`).join('\n');
  script.dispatchEvent(new Event('input', { bubbles: true }));
  const countdown = document.getElementById('countdown-slider');
  countdown.value = '0';
  countdown.dispatchEvent(new Event('input', { bubbles: true }));
}
