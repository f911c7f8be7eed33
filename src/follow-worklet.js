'use strict';

// Runs on the audio thread: turns the microphone's stream (any rate the device gives, usually 48 or 44.1 kHz) into
// the recogniser's 16 kHz mono 16-bit PCM. The rate is changed with a windowed-sinc low-pass filter evaluated at
// each output instant, so nothing above 8 kHz folds back into the band speech is recognised in; picking every third
// sample instead would alias, and relabelling 48 kHz as 16 kHz slows speech threefold.

const FOLLOW_OUTPUT_RATE = 16000;
// 50 ms per message: a word heard reaches the recogniser sooner than with longer chunks, and twenty small messages
// a second are still little work for the bridge.
const FOLLOW_CHUNK_SAMPLES = 800;
// Below the new Nyquist frequency by the filter's half transition band, which a 4 ms Blackman window makes ~1.4 kHz
// wide: the pass band reaches ~6.3 kHz (the model listens up to ~6.9 kHz), the stop band starts under 8 kHz.
const FOLLOW_CUTOFF_HZ = 7000;
const FOLLOW_FILTER_HALF_SECONDS = 0.002;
// Rates whose ratio to 16 kHz needs more filter phases than this share the nearest of these.
const FOLLOW_MAX_PHASES = 512;

function followGcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

class FollowResampler extends AudioWorkletProcessor {
  constructor() {
    super();
    const inputRate = Math.round(sampleRate);
    const divisor = followGcd(inputRate, FOLLOW_OUTPUT_RATE);
    // Each output sample lies `step` = inputRate / 16000 input samples after the previous one, counted exactly in
    // 1/phases of a sample so the filter phase never drifts.
    this.stepWhole = Math.floor(inputRate / FOLLOW_OUTPUT_RATE);
    this.stepPart = (inputRate / divisor) % (FOLLOW_OUTPUT_RATE / divisor);
    this.phases = FOLLOW_OUTPUT_RATE / divisor;
    this.rows = Math.min(this.phases, FOLLOW_MAX_PHASES);
    this.half = Math.max(2, Math.ceil(FOLLOW_FILTER_HALF_SECONDS * inputRate));
    this.taps = 2 * this.half;
    this.table = this.buildTable(inputRate);

    // Input history: `half` samples of silence first, so the first output is centred on the first real sample.
    this.history = new Float32Array(8192);
    this.length = this.half;
    this.position = this.half; // the input sample at or before the next output instant
    this.phase = 0; // how far past it, in 1/phases of a sample

    this.chunk = new Uint8Array(FOLLOW_CHUNK_SAMPLES * 2);
    this.chunkView = new DataView(this.chunk.buffer);
    this.chunkFill = 0;
  }

  // One row of taps per phase (plus the row for a whole sample), each scaled to a gain of exactly 1 at 0 Hz.
  buildTable(inputRate) {
    const cutoff = Math.min(FOLLOW_CUTOFF_HZ, 0.45 * inputRate) / inputRate; // cycles per input sample
    const table = new Float32Array((this.rows + 1) * this.taps);
    for (let row = 0; row <= this.rows; row++) {
      const fraction = row / this.rows;
      let sum = 0;
      for (let t = 0; t < this.taps; t++) {
        // Tap t weighs the input sample (t - half + 1) places from the one at the output instant's left.
        const distance = fraction - (t - this.half + 1);
        const x = distance / this.half;
        const window = Math.abs(x) >= 1 ? 0 : 0.42 + 0.5 * Math.cos(Math.PI * x) + 0.08 * Math.cos(2 * Math.PI * x);
        const u = 2 * cutoff * distance;
        const sinc = u === 0 ? 1 : Math.sin(Math.PI * u) / (Math.PI * u);
        const value = 2 * cutoff * sinc * window;
        table[row * this.taps + t] = value;
        sum += value;
      }
      for (let t = 0; t < this.taps; t++) table[row * this.taps + t] /= sum;
    }
    return table;
  }

  append(input) {
    const channels = input.length;
    const frames = input[0].length;
    if (this.length + frames > this.history.length) {
      const grown = new Float32Array(Math.max(this.history.length * 2, this.length + frames));
      grown.set(this.history.subarray(0, this.length));
      this.history = grown;
    }
    for (let i = 0; i < frames; i++) {
      let sum = 0;
      for (let c = 0; c < channels; c++) sum += input[c][i];
      this.history[this.length + i] = sum / channels;
    }
    this.length += frames;
  }

  emit(value) {
    const clamped = value > 1 ? 1 : value < -1 ? -1 : value;
    this.chunkView.setInt16(this.chunkFill * 2, Math.round(clamped * 32767), true);
    this.chunkFill += 1;
    if (this.chunkFill < FOLLOW_CHUNK_SAMPLES) return;
    const full = this.chunk;
    this.port.postMessage(full.buffer, [full.buffer]);
    this.chunk = new Uint8Array(FOLLOW_CHUNK_SAMPLES * 2);
    this.chunkView = new DataView(this.chunk.buffer);
    this.chunkFill = 0;
  }

  process(inputs) {
    const input = inputs[0];
    if (!input || input.length === 0) return true; // nothing connected (yet): no samples, not silence
    this.append(input);
    const { history, table, taps, half } = this;
    // An output needs `half` samples after its instant.
    while (this.position + half < this.length) {
      const row = this.rows === this.phases ? this.phase : Math.round((this.phase * this.rows) / this.phases);
      const base = row * taps;
      const first = this.position - half + 1;
      let sum = 0;
      for (let t = 0; t < taps; t++) sum += history[first + t] * table[base + t];
      this.emit(sum);
      this.position += this.stepWhole;
      this.phase += this.stepPart;
      if (this.phase >= this.phases) {
        this.phase -= this.phases;
        this.position += 1;
      }
    }
    // Keep only what the next outputs still reach back to.
    const keepFrom = this.position - half + 1;
    if (keepFrom > 0) {
      history.copyWithin(0, keepFrom, this.length);
      this.length -= keepFrom;
      this.position -= keepFrom;
    }
    return true;
  }
}

registerProcessor('follow-resampler', FollowResampler);
