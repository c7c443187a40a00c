// What the audio worklet does to the microphone's sound before it is fed to the recogniser: the
// resampler's frequency response (speech passes, what would fold back is filtered out) and timing,
// and the chunker's 16-bit little-endian chunks.
import { test } from "node:test";
import assert from "node:assert/strict";
import { importBuilt } from "./support/built.mjs";

const { PcmResampler } = await importBuilt("speech/pcm_resampler.js");
const { PcmChunker, toInt16 } = await importBuilt("speech/pcm_chunker.js");

/** `seconds` of a sine of `frequency` Hz at amplitude 0.5, at `rate`. */
function tone(frequency, rate, seconds) {
  const samples = new Float32Array(Math.round(rate * seconds));
  for (let i = 0; i < samples.length; i++) samples[i] = 0.5 * Math.sin((2 * Math.PI * frequency * i) / rate);
  return samples;
}

/** Resamples `input` in render blocks of 128 samples, as the worklet gets them. */
function resampled(input, inputRate, outputRate = 16000) {
  const resampler = new PcmResampler(inputRate, outputRate);
  const output = [];
  for (let at = 0; at < input.length; at += 128) resampler.push(input.subarray(at, at + 128), (sample) => output.push(sample));
  return output;
}

/** Root mean square of `samples` after the filter's first 20 ms, where it has settled. */
function rms(samples, rate = 16000) {
  const settled = samples.slice(Math.round(rate * 0.02));
  return Math.sqrt(settled.reduce((sum, sample) => sum + sample * sample, 0) / settled.length);
}

const fullToneRms = 0.5 / Math.SQRT2;

test("speech frequencies pass the resampler unchanged in loudness, from every common microphone rate", () => {
  for (const inputRate of [8000, 16000, 22050, 44100, 48000, 96000]) {
    for (const frequency of [200, 1000, 3000, Math.min(6000, inputRate * 0.35)]) {
      const gain = rms(resampled(tone(frequency, inputRate, 0.5), inputRate)) / fullToneRms;
      assert.ok(Math.abs(gain - 1) < 0.01, `${frequency} Hz from ${inputRate} Hz comes out at ${gain.toFixed(3)} of its loudness`);
    }
  }
});

test("what would fold back below 8 kHz is filtered out before it can", () => {
  for (const inputRate of [44100, 48000, 96000]) {
    for (const frequency of [9000, 12000, 20000]) {
      const gain = rms(resampled(tone(frequency, inputRate, 0.5), inputRate)) / fullToneRms;
      assert.ok(gain < 0.01, `${frequency} Hz from ${inputRate} Hz leaks through at ${gain.toFixed(4)} (above -40 dB)`);
    }
  }
});

test("the output keeps time: one second in gives one second at 16 kHz, and a tone keeps its pitch", () => {
  for (const inputRate of [44100, 48000]) {
    const output = resampled(tone(1000, inputRate, 1), inputRate);
    // The last 2 ms wait for the input after them, which the kernel reaches into.
    assert.ok(output.length <= 16000 && output.length >= 15968, `${output.length} samples from one second at ${inputRate} Hz`);
    // 1000 Hz at 16 kHz rises through zero 1000 times a second.
    let rises = 0;
    for (let i = 1; i < output.length; i++) if (output[i - 1] < 0 && output[i] >= 0) rises++;
    assert.ok(Math.abs(rises - 1000) <= 2, `${rises} rising zero crossings from ${inputRate} Hz`);
  }
});

test("blocks of any size give the same output as the whole at once", () => {
  const input = tone(440, 44100, 0.2);
  const whole = [];
  new PcmResampler(44100, 16000).push(input, (sample) => whole.push(sample));
  const pieces = [];
  const resampler = new PcmResampler(44100, 16000);
  for (let at = 0, size = 1; at < input.length; at += size, size = (size * 7) % 300 + 1) {
    resampler.push(input.subarray(at, at + size), (sample) => pieces.push(sample));
  }
  assert.deepEqual(pieces, whole);
});

test("samples become 16-bit whole numbers, rounded and clipped at full scale", () => {
  const cases = [
    [0, 0], [1, 32767], [-1, -32768], [1.5, 32767], [-7, -32768], [0.5, 16384], [-0.5, -16384],
    [1 / 32768, 1], [0.4 / 32768, 0], [0.99999, 32767], [Number.NaN, 0], [Infinity, 32767], [-Infinity, -32768],
  ];
  for (const [sample, expected] of cases) assert.equal(toInt16(sample), expected, `sample ${sample}`);
});

test("the chunker gives whole chunks in order, little-endian, and the rest when flushed", () => {
  const chunker = new PcmChunker(4);
  const chunks = [];
  for (let i = 1; i <= 10; i++) {
    const chunk = chunker.add(i / 32768);
    if (chunk) chunks.push(chunk);
  }
  const last = chunker.flush();
  assert.equal(chunker.flush(), null, "a second flush has nothing");
  const asValues = (buffer) => Array.from(new Int16Array(buffer));
  assert.deepEqual(chunks.map(asValues), [[1, 2, 3, 4], [5, 6, 7, 8]]);
  assert.deepEqual(asValues(last), [9, 10]);
  assert.deepEqual(Array.from(new Uint8Array(chunks[0])), [1, 0, 2, 0, 3, 0, 4, 0]);
  assert.deepEqual(Array.from(new Uint8Array(new PcmChunker(1).add(-2 / 32768))), [0xfe, 0xff]);
});
