// A stand-in desktop for the page's dictation tests: the applications as the frontmost application
// service encodes them, the calls a dictation makes as the stand-in host logs them, and a host on
// which every step succeeds, with a microphone and a recogniser that hears TRANSCRIPT.
import { bytes, hex, reply } from "./fake_host.mjs";
import { SpeechServiceStandIn, serveMicrophone } from "./speech_service.mjs";

const text = (s) => hex(Buffer.from(s, "utf8"));
/** A length-delimited field of a string, as hex (texts here are shorter than 128 bytes). */
export const stringField = (tag, s) => `${tag}${Buffer.byteLength(s).toString(16).padStart(2, "0")}${text(s)}`;

/** An application as an AppSnapshot's bytes (hex), and as the host's previousApplication() gives it. */
function application(bundleId, appName, processIdVarint, processId) {
  return {
    snapshot: `${stringField("0a", bundleId)}${stringField("12", appName)}18${processIdVarint}`,
    previous: { bundleId, appName, processId },
  };
}

export const NOTES = application("com.example.notes", "Notes", "e907", 1001);
export const MAIL = application("com.example.mail", "Mail", "ea07", 1002);
/** Ondrel itself, in front while its window is used. */
export const ONDREL = application("com.example.ondrel", "Ondrel", "d20f", 2002);

export const TRANSCRIPT = "Meet at the station at nine.";
/** The words the recogniser has heard while it listens, and the level of what it hears. */
export const HEARD_SO_FAR = "meet at the";
export const HEARD_LEVEL = 0.8;

export const SNAPSHOT = "FrontmostAppService.SnapshotFrontmostApp";
export const SHOW_LISTENING = `RecordingOverlayService.Show ${stringField("0a", "listening")}`;
export const SHOW_PROCESSING = `RecordingOverlayService.Show ${stringField("0a", "processing")}`;
export const HIDE = "RecordingOverlayService.Hide";
export const restoreOf = (app) => `FrontmostAppService.RestoreFrontmostApp ${app.snapshot}`;
export const clipboardOf = (s) => `clipboard ${s}`;
export const PASTE = "AutomationService.Paste";
export const PREVIOUS = "app.previousApplication";
export const CONFIRM = "app.confirmPaste 1500";
export const addOf = (app, s = TRANSCRIPT) => `app.addTranscript ${app.previous.appName}: ${s}`;
export const outcomeOf = (id, outcome) => `app.setTranscriptOutcome ${id} ${outcome}`;

/**
 * A host on which every step of a dictation succeeds, with Notes in front; `speech` are the
 * SpeechServiceStandIn's options, the stand-in itself is `host.speech`.
 */
export function desktop(host, front = NOTES, speech = {}) {
  serveMicrophone(host);
  host.speech = new SpeechServiceStandIn(host, {
    finalText: TRANSCRIPT,
    partial: () => HEARD_SO_FAR,
    level: () => HEARD_LEVEL,
    ...speech,
  });
  host
    .serve("SystemPermissionsService.GetPermissionsStatus", reply())
    .serve("FrontmostAppService.SnapshotFrontmostApp", reply(bytes(front.snapshot)))
    .serve("RecordingOverlayService.Show", reply())
    .serve("RecordingOverlayService.Hide", reply())
    .serve("FrontmostAppService.RestoreFrontmostApp", reply(bytes("08 01")))
    .serve("clipboard", reply())
    .serve("AutomationService.Paste", reply());
}

/** The calls of the dictation to the desktop and the application, without the microphone's and the recogniser's. */
export const dictationCalls = (host) =>
  host.calls.filter((call) => !/^(SystemPermissionsService|MicrophoneService|SpeechRecognitionService)\./.test(call));

/** Resolves once the page has connected to both objects and their signals. */
export const pageConnected = (page, host) =>
  Promise.all([host.until(() => host.pageReady), page.locator("body[data-connection=connected]").waitFor()]);

/** The status card in `state`, its sentence as given (or none). */
export async function statusShows(page, state, message) {
  await page.locator(`#dictation[data-state=${state}]`).waitFor();
  if (message !== undefined) await page.locator("#dictation .message").filter({ hasText: message }).waitFor();
}
