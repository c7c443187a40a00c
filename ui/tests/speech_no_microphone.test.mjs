// Dictation's listening in a Chromium that has no microphone at all, over a host that cannot say
// whether there is one (it offers no MicrophoneService): the dictation does not start, and says so.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useSpeechBrowser } from "./support/speech_browser.mjs";
import { SpeechServiceStandIn } from "./support/speech_service.mjs";

const browser = useSpeechBrowser({ microphone: null });

test("with no microphone at all a dictation says so and starts no session", async () => {
  let speech;
  const { page, host, close } = await browser.openPage((host) => {
    speech = new SpeechServiceStandIn(host);
  });
  const outcome = await page.evaluate(async () => {
    const { bridge } = await ondrelTestClient.connect();
    try {
      await ondrelSpeech.startListening(bridge);
      return "listening";
    } catch (error) {
      return `${error.name}: ${error.message}`;
    }
  });
  await close();
  assert.equal(outcome, "ListeningFailed: No microphone found");
  assert.ok(host.calls.some((call) => call.startsWith("MicrophoneService.GetMicrophone")), "the host was asked first");
  // The session's start ran beside the microphone's opening, and was ended at once.
  assert.equal(speech.starts.length, speech.cancelled.length);
  assert.deepEqual(speech.chunks, []);
});
