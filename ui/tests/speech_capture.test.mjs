// Dictation's listening in Chromium: the page's microphone (Chromium's fake one, playing a sentence
// flite speaks) through the audio worklet to the speech recognition service's stand-in: the
// session's rate, the chunks' sizes and order (the audio fed matches the sentence spoken), one Feed
// at a time, the words and levels reported, the final text, and the microphone released however
// the listening ends; and no microphone at all.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readWav, useSpeechBrowser } from "./support/speech_browser.mjs";
import { SpeechServiceStandIn, serveMicrophone } from "./support/speech_service.mjs";

const SENTENCE = "thank you for your help with the project";
const browser = useSpeechBrowser({ microphone: SENTENCE });

/**
 * Runs in the page: starts listening, waits until `seconds` of audio were fed (each answer is one
 * 100 ms chunk), then finishes (or cancels); returns what the callbacks and the page heard.
 */
async function listen({ seconds, end = "finish" }) {
  const { bridge } = await ondrelTestClient.connect();
  const heard = { partials: [], levels: [], failures: [] };
  const released = () => window.__streams.every((stream) => stream.getTracks().every((track) => track.readyState === "ended"));
  let enough;
  const fed = new Promise((resolve) => (enough = resolve));
  let listening;
  try {
    listening = await ondrelSpeech.startListening(bridge, {
      onPartial: (text) => heard.partials.push(text),
      onLevel: (level) => {
        heard.levels.push(level);
        if (heard.levels.length >= seconds * 10) enough();
      },
      onFailure: (failure) => {
        heard.failures.push(failure.message);
        enough();
      },
    });
  } catch (error) {
    return { ...heard, startFailed: `${error.name}: ${error.message}`, streams: window.__streams.length, released: released() };
  }
  await fed;
  if (end === "cancel") {
    await listening.cancel();
    return { ...heard, released: released() };
  }
  try {
    heard.final = await listening.finish();
  } catch (error) {
    heard.finishFailed = `${error.name}: ${error.message}`;
  }
  return { ...heard, released: released() };
}

/**
 * Where a half second of `spoken` (from 1 s on) is found in `fed`: the largest normalised
 * correlation, and the sample of `fed` where it starts.
 */
function bestMatch(spoken, fed) {
  const piece = spoken.subarray(16000, 24000);
  const energy = (samples, from, length) => {
    let sum = 0;
    for (let i = 0; i < length; i++) sum += samples[from + i] * samples[from + i];
    return sum;
  };
  const pieceEnergy = energy(piece, 0, piece.length);
  const best = { correlation: 0, at: -1 };
  for (let at = 0; at + piece.length <= fed.length; at++) {
    let dot = 0;
    for (let i = 0; i < piece.length; i++) dot += piece[i] * fed[at + i];
    const fedEnergy = energy(fed, at, piece.length);
    const correlation = fedEnergy > 0 ? dot / Math.sqrt(pieceEnergy * fedEnergy) : 0;
    if (correlation > best.correlation) Object.assign(best, { correlation, at });
  }
  return best;
}

test("the sentence reaches the recogniser whole and in order, in 100 ms chunks at 16 kHz, one Feed at a time", async () => {
  let speech;
  const { page, pageErrors, close } = await browser.openPage((host) => {
    serveMicrophone(host);
    speech = new SpeechServiceStandIn(host);
  });
  const spoken = readWav(browser.wav);
  const heard = await page.evaluate(listen, { seconds: spoken.samples.length / spoken.rate + 0.5 });
  await close();

  assert.equal(heard.final, SENTENCE);
  assert.deepEqual(heard.failures, []);
  assert.equal(heard.released, true, "the microphone is released once finished");
  assert.deepEqual(speech.starts.map(({ language, sampleRate, owner }) => ({ language, sampleRate, owner })), [
    { language: "", sampleRate: 16000, owner: "" },
  ]);
  assert.deepEqual(speech.finished, [7n]);
  assert.deepEqual(speech.cancelled, []);
  assert.ok(speech.chunks.every((chunk) => chunk.session === 7n));
  const sizes = speech.chunks.map((chunk) => chunk.pcm.length);
  assert.ok(sizes.slice(0, -1).every((size) => size === 3200), `every chunk but the last is 100 ms: ${sizes}`);
  const last = sizes.at(-1);
  assert.ok(last > 0 && last <= 3200 && last % 2 === 0, `the last chunk holds what was left: ${last} bytes`);
  assert.equal(speech.mostFeedsWaiting, 1, "each chunk waits for the answer to the one before");
  // Every answer reached the callbacks, in the order the chunks went.
  assert.deepEqual(heard.partials, speech.chunks.slice(0, heard.partials.length).map((_, i) => `${i + 1} chunks`));
  assert.equal(heard.levels.length, heard.partials.length);
  assert.ok(heard.partials.length >= Math.ceil(spoken.samples.length / 1600), `${heard.partials.length} answers`);
  // The audio fed is the sentence, resampled to 16 kHz and in order: a half second of it from the
  // middle is found in it nearly unchanged (the resampling keeps the sound below 7 kHz), and hardly
  // earlier than it was spoken: the microphone is connected as it opens, so a word spoken at once
  // keeps its start (on a loaded machine the engine's audio may start a few milliseconds late).
  const match = bestMatch(spoken.samples, speech.samples());
  assert.ok(match.correlation > 0.97, `the spoken sentence matches the audio fed at ${match.correlation.toFixed(3)}`);
  assert.ok(match.at >= 16000 - 50 * 16, `the audio fed lacks the sentence's first ${(16000 - match.at) / 16} ms`);
  assert.deepEqual(pageErrors, []);
});

test("a dictation cannot start without a microphone the host can see, and says why", async () => {
  const cases = [
    { microphone: { inputFound: false }, failure: "ListeningFailed: No microphone found" },
    { microphone: { inputFound: true, captureAllowed: false }, failure: "ListeningFailed: Ondrel is not allowed to use the microphone." },
  ];
  for (const { microphone, failure } of cases) {
    let speech;
    const { page, host, close } = await browser.openPage((host) => {
      serveMicrophone(host, microphone);
      speech = new SpeechServiceStandIn(host);
    });
    const heard = await page.evaluate(listen, { seconds: 1 });
    await close();
    assert.equal(heard.startFailed, failure);
    assert.equal(heard.streams, 0, "the microphone was never opened");
    assert.deepEqual(speech.starts, [], "no session was started");
    assert.ok(host.calls.some((call) => call.startsWith("MicrophoneService.GetMicrophone")));
  }
});

test("what goes wrong while starting or listening ends the dictation in words and leaves nothing open", async () => {
  const cases = [
    {
      name: "the recogniser refuses to start",
      serve: { startRejection: "Too many dictation sessions are open (4 at most): finish or cancel one first." },
      expect: { startFailed: "ListeningFailed: Speech recognition could not start: Too many dictation sessions are open (4 at most): finish or cancel one first.", cancelled: [] },
    },
    {
      name: "the recogniser refuses a chunk",
      serve: { feedRejection: { at: 3, text: "Dictation session 7 was cancelled." } },
      expect: {
        failures: ["Speech recognition stopped: Dictation session 7 was cancelled."],
        finishFailed: "ListeningFailed: Speech recognition stopped: Dictation session 7 was cancelled.",
        cancelled: [7n],
      },
    },
  ];
  for (const { name, serve, expect } of cases) {
    let speech;
    const { page, close } = await browser.openPage((host) => {
      serveMicrophone(host);
      speech = new SpeechServiceStandIn(host, serve);
    });
    const heard = await page.evaluate(listen, { seconds: 1 });
    await close();
    assert.equal(heard.released, true, `${name}: the microphone is released`);
    assert.equal(heard.startFailed, expect.startFailed, name);
    assert.deepEqual(heard.failures, expect.failures ?? [], name);
    assert.equal(heard.finishFailed, expect.finishFailed, name);
    assert.deepEqual(speech.cancelled, expect.cancelled, `${name}: sessions cancelled`);
    assert.deepEqual(speech.finished, [], `${name}: nothing finished`);
  }
});

test("a cancelled dictation releases the microphone and ends its session without finishing it", async () => {
  let speech;
  const { page, close } = await browser.openPage((host) => {
    serveMicrophone(host);
    speech = new SpeechServiceStandIn(host);
  });
  const heard = await page.evaluate(listen, { seconds: 0.5, end: "cancel" });
  await close();
  assert.equal(heard.released, true);
  assert.deepEqual(speech.cancelled, [7n]);
  assert.deepEqual(speech.finished, []);
});
