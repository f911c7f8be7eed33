'use strict';

// The microphone's sound for following: the stream the voice path opened (same device choice, same permission
// steps) feeds a worklet that hands back 16 kHz mono 16-bit chunks. The sound goes only to the app's own host.

const FOLLOW_WORKLET_URL = 'follow-worklet.js';
const FOLLOW_WORKLET_NAME = 'follow-resampler';

const followCapture = {
  node: null,
  source: null,
  track: null,
  onLost: null,
};

// `context` and `stream` are the voice path's; `onChunk` gets each chunk's bytes, `onLost` runs once if the device
// goes away. `wanted()` tells, after the module has loaded, whether the caller still wants the capture.
async function openFollowCapture(context, stream, { onChunk, onLost, wanted }) {
  await context.audioWorklet.addModule(FOLLOW_WORKLET_URL);
  if (!wanted()) return false;
  const source = context.createMediaStreamSource(stream);
  const node = new AudioWorkletNode(context, FOLLOW_WORKLET_NAME, { numberOfInputs: 1, numberOfOutputs: 1 });
  node.port.onmessage = (event) => onChunk(new Uint8Array(event.data));
  source.connect(node);
  // The node writes silence; joined to the output, it is rendered in every engine.
  node.connect(context.destination);
  const [track] = stream.getAudioTracks();
  followCapture.node = node;
  followCapture.source = source;
  followCapture.track = track ?? null;
  followCapture.onLost = onLost;
  // "ended" fires when the device is unplugged or taken away, not when the app stops the track itself.
  if (track) track.addEventListener('ended', onFollowTrackEnded);
  return true;
}

function onFollowTrackEnded() {
  const onLost = followCapture.onLost;
  closeFollowCapture();
  if (onLost) onLost();
}

// Safe with nothing open. The stream and the context stay the voice path's to release.
function closeFollowCapture() {
  const { node, source, track } = followCapture;
  if (track) track.removeEventListener('ended', onFollowTrackEnded);
  if (node) {
    node.port.onmessage = null;
    node.disconnect();
  }
  if (source) source.disconnect();
  followCapture.node = null;
  followCapture.source = null;
  followCapture.track = null;
  followCapture.onLost = null;
}

// Little-endian bytes as base64, in slices so no call gets more arguments than an engine takes.
function followBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x2000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x2000));
  return btoa(text);
}
