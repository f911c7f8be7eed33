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

// Keeps every capture stream the page opens in window.__e2eStreams, so a test can see whether any is still live.
// On the prototype: a property set on navigator.mediaDevices itself goes when the engine collects that wrapper.
export function keepCaptureStreams() {
  const proto = MediaDevices.prototype;
  const open = proto.getUserMedia;
  window.__e2eStreams = [];
  proto.getUserMedia = async function (constraints) {
    const stream = await open.call(this, constraints);
    window.__e2eStreams.push(stream);
    return stream;
  };
}
