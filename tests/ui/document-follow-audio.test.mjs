// The sound for following, through the real worklet in an offline audio context: whatever the device's rate, the
// chunks are 16 kHz mono 16-bit little-endian, a tone keeps its pitch and level, and a tone above 8 kHz does not
// fold back into the band (it would if samples were only picked or relabelled).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useDocument } from './document-fixture.mjs';

const doc = useDocument();

// Renders `seconds` of a sine (or a stereo pair of sines) at `rate` through the worklet and gives back the 16 kHz
// samples of every chunk, joined, and the chunk sizes.
function renderThroughWorklet({ rate, seconds, frequencies }) {
  return (async () => {
    const context = new OfflineAudioContext(frequencies.length, Math.round(rate * seconds), rate);
    await context.audioWorklet.addModule('follow-worklet.js');
    const node = new AudioWorkletNode(context, 'follow-resampler', { numberOfInputs: 1, numberOfOutputs: 1 });
    const chunks = [];
    node.port.onmessage = (event) => chunks.push(new Uint8Array(event.data));
    const merger = context.createChannelMerger(frequencies.length);
    frequencies.forEach((frequency, channel) => {
      const tone = context.createOscillator();
      tone.frequency.value = frequency;
      const gain = context.createGain();
      gain.gain.value = 0.5;
      tone.connect(gain).connect(merger, 0, channel);
      tone.start();
    });
    merger.connect(node);
    node.connect(context.destination);
    await context.startRendering();
    // The last messages may still be on their way from the audio thread.
    for (let i = 0; i < 50 && chunks.length < Math.floor((seconds * 16000 - 200) / 800); i++) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const samples = [];
    for (const chunk of chunks) {
      const view = new DataView(chunk.buffer);
      for (let i = 0; i < chunk.length; i += 2) samples.push(view.getInt16(i, true) / 32768);
    }
    return { sizes: chunks.map((c) => c.length), samples };
  })();
}

// Pitch from the upward zero crossings over the steady middle; level as RMS.
function measure(samples) {
  const steady = samples.slice(1600, samples.length - 160);
  let crossings = 0;
  for (let i = 1; i < steady.length; i++) if (steady[i - 1] < 0 && steady[i] >= 0) crossings += 1;
  const rms = Math.sqrt(steady.reduce((sum, v) => sum + v * v, 0) / steady.length);
  return { frequency: (crossings * 16000) / steady.length, rms };
}

test('the worklet resamples to 16 kHz: chunks of 50 ms, pitch and level kept, nothing above 8 kHz folded back', async () => {
  const { page } = doc.app;
  const toneRms = 0.5 / Math.SQRT2;
  const cases = [
    // rate, input tones (one per channel), the pitch heard (null: nothing should be heard), what it shows
    [48000, [1000], 1000, 'the usual device rate, a whole ratio'],
    [44100, [1000], 1000, 'a fractional ratio'],
    [44100, [3500], 3500, 'high in the speech band'],
    [48000, [440, 440], 440, 'stereo is mixed down to one channel'],
    [48000, [9000], null, 'would alias to 7 kHz if only every third sample were taken'],
    [44100, [11000], null, 'would alias to 5 kHz'],
    [22050, [1000], 1000, 'a lower device rate still gives 16 kHz'],
  ];
  for (const [rate, frequencies, heard, what] of cases) {
    const seconds = 2;
    const { sizes, samples } = await page.evaluate(renderThroughWorklet, { rate, seconds, frequencies });
    assert.ok(sizes.length > 0 && sizes.every((size) => size === 1600), `${what}: chunk sizes ${sizes}`);
    // Two seconds in give two seconds out, less the filter's few milliseconds of look-ahead and the unfinished chunk.
    assert.ok(samples.length <= 32000 && samples.length > 32000 - 800 - 100, `${what}: ${samples.length} samples`);
    const { frequency, rms } = measure(samples);
    if (heard === null) {
      assert.ok(rms < toneRms / 100, `${what}: ${rate} Hz, ${frequencies} Hz left an RMS of ${rms.toFixed(5)}`);
    } else {
      assert.ok(Math.abs(frequency - heard) < heard * 0.005, `${what}: heard ${frequency.toFixed(1)} Hz instead of ${heard} Hz`);
      assert.ok(Math.abs(rms - toneRms) < toneRms * 0.03, `${what}: RMS ${rms.toFixed(4)} instead of ${toneRms.toFixed(4)}`);
    }
  }
});
