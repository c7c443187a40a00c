// One dictation: remember the application the text is for, show the recording indicator and listen
// (the microphone's sound goes to the speech recogniser, its words and level come back as the user
// speaks); then show the indicator transcribing while the recogniser finishes, keep the transcript
// in the history, hide the indicator, and deliver the text: on the clipboard only, or pasted into
// that application (brought back to the front first, and the paste confirmed by the application
// fetching the text). Each step that fails ends the dictation with a sentence for the user; a
// transcript that reached the history stays there, marked as failed, and so do the words heard
// before a listening that broke off.
import { AutomationService } from "gen:clipboard_pb.js";
import { FrontmostAppService } from "gen:frontmost_app_pb.js";
import { RecordingOverlayService } from "gen:recording_overlay_pb.js";
import type { AppClient } from "./bridge/app_client.js";
import { PASTE_CONFIRM_MS, type Delivery, type Outcome, type PreviousApplication } from "./bridge/app_protocol.js";
import type { HostBridge } from "./bridge/host_bridge.js";
import { rejectionText } from "./bridge/rejection.js";
import { callMethod } from "./bridge/service_client.js";
import { failedStep, restoreFailureInWords } from "./failure_words.js";
import { ListeningFailed, NO_MICROPHONE, startListening, type Listening, type ListeningCallbacks } from "./speech/listening.js";

/** A dictation step that failed; `message` is the sentence to show. */
export class DictationFailed extends Error {}

/** Where a dictation was started: the shortcut (in any application), or Ondrel's window or tray. */
export type DictationOrigin = "shortcut" | "window";

/** The application a dictation's text is for. */
export type Target = PreviousApplication;

/** What became of a delivered text. */
type DeliveredOutcome = Exclude<Outcome, "pending" | "failed">;

/** How a finished dictation ended: the state to show and the sentence that says it. */
export interface Delivered {
  /** "ready" when there was nothing to deliver. */
  state: DeliveredOutcome | "ready";
  message: string;
  /** The transcript; empty when nothing was heard or for a text pasted again. */
  text: string;
}

/** What the page shows of a dictation that listens. Each runs on the page's thread. */
export interface Hearing {
  /** The words recognised so far; later ones may change them. */
  onPartial(text: string): void;
  /** The loudness of what the microphone hears, from 0 to 1. */
  onLevel(level: number): void;
  /** The listening broke off on its own (the microphone went): finish() will say why. */
  onFailure(): void;
}

/** Opens the microphone and a recognition session; startListening over the flow's bridge by default. */
export type Listen = (callbacks: ListeningCallbacks) => Promise<Listening>;

/** A delivery's end. */
interface DeliveryEnd {
  state: DeliveredOutcome;
  message: string;
}

/**
 * How finish() waits for the restored application to come to the front: the platform answers the
 * restore once it has asked the application, which comes forward a little later, and a paste posted
 * before then goes to whichever application still has focus. It asks at once, then after pauses
 * that double from the first to the longest, and gives up after the limit.
 */
const FRONT_WAIT = { firstPauseMs: 20, longestPauseMs: 200, limitMs: 2000 };

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Why a listening could not start or broke off, as the sentence the page shows. */
function listeningFailureInWords(error: unknown): string {
  if (!(error instanceof ListeningFailed)) return `The dictation stopped: ${rejectionText(error)}`;
  if (error.message === NO_MICROPHONE) return "No microphone found: connect one, then dictate again.";
  return error.message;
}

/** The application a target names, in words. */
export function applicationName(target: Target): string {
  return target.appName || target.bundleId || "the application that was in front";
}

/**
 * Runs dictations over a connected HostBridge and the application object. Not re-entrant: start()
 * and finish() alternate, each awaited before the next; the control that drives it keeps to that.
 */
export class DictationFlow {
  private readonly bridge: HostBridge;
  private readonly app: AppClient;
  private readonly onProblem: (text: string) => void;
  private readonly listen: Listen;
  /** The application the text is for; null between dictations. */
  private target: Target | null = null;
  /** The dictation's listening, from start() until finish() or abandon(). */
  private listening: Listening | null = null;
  /** The words heard so far, kept should the listening break off. */
  private heard = "";
  private indicatorShown = false;

  /**
   * `onProblem(text)` hears what goes wrong beside the dictation without ending it: a history that
   * could not be saved, a clipboard that could not be given back.
   */
  constructor(
    bridge: HostBridge,
    app: AppClient,
    onProblem: (text: string) => void,
    listen: Listen = (callbacks) => startListening(bridge, callbacks),
  ) {
    this.bridge = bridge;
    this.app = app;
    this.onProblem = onProblem;
    this.listen = listen;
  }

  /** The application the dictation that listens is for, or null. */
  get targetApplication(): Target | null {
    return this.target;
  }

  /**
   * Remembers the application the text is for, then shows the indicator listening and opens the
   * microphone and the recogniser at once, so that the indicator comes as soon as it can and the
   * first words are not lost. Started by the shortcut, the text is for the application in front;
   * started from Ondrel's window or tray, for the one in front before Ondrel (or the one in front
   * when none is known). With no microphone, or none that may be used, nothing starts.
   */
  async start(origin: DictationOrigin, hearing: Hearing): Promise<void> {
    this.target = (origin === "window" ? await this.previousApplication() : null) ?? (await this.frontmost());
    this.heard = "";
    const shown = this.step("Could not show the recording indicator", () =>
      callMethod(this.bridge, RecordingOverlayService.method.show, { phase: "listening" }),
    );
    const opened = this.listen({
      onPartial: (text) => {
        this.heard = text;
        hearing.onPartial(text);
      },
      onLevel: (level) => hearing.onLevel(level),
      onFailure: () => hearing.onFailure(),
    });
    const [indicator, listening] = await Promise.allSettled([shown, opened]);
    this.indicatorShown = indicator.status === "fulfilled";
    if (listening.status === "fulfilled") this.listening = listening.value;
    if (indicator.status === "rejected") throw indicator.reason;
    if (listening.status === "rejected") throw new DictationFailed(listeningFailureInWords(listening.reason));
  }

  /**
   * Ends the listening, lets the recogniser finish and delivers its transcript as `delivery`
   * says. The transcript goes to the history first; its outcome is recorded there when the
   * delivery ends, also when it fails.
   */
  async finish(delivery: Delivery): Promise<Delivered> {
    const target = this.target;
    const listening = this.listening;
    if (!target || !listening) throw new DictationFailed("No dictation was started.");
    await this.step("Could not show the indicator transcribing", () =>
      callMethod(this.bridge, RecordingOverlayService.method.show, { phase: "processing" }),
    );
    this.listening = null;
    const transcript = await this.transcribe(listening, target);
    const name = applicationName(target);
    if (transcript === "") {
      await this.hideIndicator();
      if (delivery === "paste") await this.restore(target, name);
      return { state: "ready", message: "Nothing was heard, so nothing was pasted.", text: "" };
    }
    const id = await this.keep(transcript, target);
    let delivered: DeliveryEnd;
    try {
      await this.hideIndicator();
      delivered = delivery === "copy" ? await this.copy(transcript) : await this.paste(transcript, target, name);
    } catch (error) {
      if (id !== null) await this.record(id, "failed");
      const sentence = error instanceof DictationFailed ? error.message : `The dictation stopped: ${rejectionText(error)}`;
      throw new DictationFailed(id === null ? sentence : `${sentence} The text is kept in the history.`);
    }
    if (id !== null) await this.record(id, delivered.state);
    return { ...delivered, text: transcript };
  }

  /**
   * Pastes a text of the history again, into the application in front before Ondrel (Ondrel's own
   * window is in front while its button is pressed); resolves with how it went.
   */
  async pasteAgain(text: string): Promise<Delivered> {
    const target = await this.previousApplication();
    if (!target) {
      throw new DictationFailed("No other application was in front before Ondrel: copy the text and paste it yourself.");
    }
    return { ...(await this.paste(text, target, applicationName(target))), text: "" };
  }

  /** After a failure: releases the microphone and hides the indicator if it is up (its errors ignored). */
  async abandon(): Promise<void> {
    const listening = this.listening;
    this.listening = null;
    this.target = null;
    await listening?.cancel();
    if (!this.indicatorShown) return;
    this.indicatorShown = false;
    try {
      await callMethod(this.bridge, RecordingOverlayService.method.hide);
    } catch {
      // The dictation's own failure is what the page shows.
    }
  }

  /** The application in front before Ondrel, or null when none is known or the host cannot say. */
  private async previousApplication(): Promise<Target | null> {
    try {
      return await this.app.previousApplication();
    } catch {
      return null;
    }
  }

  private frontmost(): Promise<Target> {
    return this.step("Could not see which application is in front", () =>
      callMethod(this.bridge, FrontmostAppService.method.snapshotFrontmostApp),
    );
  }

  /**
   * The recogniser's transcript. When the listening broke off or the recogniser could not finish,
   * throws DictationFailed, the words heard until then kept in the history.
   */
  private async transcribe(listening: Listening, target: Target): Promise<string> {
    try {
      return await listening.finish();
    } catch (error) {
      const sentence = listeningFailureInWords(error);
      const id = this.heard === "" ? null : await this.keep(this.heard, target);
      if (id === null) throw new DictationFailed(sentence);
      await this.record(id, "failed");
      throw new DictationFailed(`${sentence} What was heard until then is kept in the history.`);
    }
  }

  /** Adds the transcript to the history, pending: its id, or null when the host did not take it. */
  private async keep(transcript: string, target: Target): Promise<number | null> {
    try {
      const added = await this.app.addTranscript(transcript, target.appName || target.bundleId);
      if (added.problem !== "") this.onProblem(`The history could not be saved: ${added.problem}`);
      return added.id;
    } catch (error) {
      this.onProblem(`The text could not be added to the history: ${rejectionText(error)}`);
      return null;
    }
  }

  private async record(id: number, outcome: Outcome): Promise<void> {
    try {
      await this.app.setTranscriptOutcome(id, outcome);
    } catch (error) {
      this.onProblem(`The history could not record what became of the text: ${rejectionText(error)}`);
    }
  }

  private async hideIndicator(): Promise<void> {
    await this.step("Could not hide the recording indicator", () =>
      callMethod(this.bridge, RecordingOverlayService.method.hide),
    );
    this.indicatorShown = false;
  }

  private async copy(transcript: string): Promise<DeliveryEnd> {
    await this.step("Could not put the text on the clipboard", () => this.bridge.setClipboardText(transcript));
    return { state: "copied", message: "The text is on the clipboard: paste it where you want it." };
  }

  /** Brings the target back, pastes there, and asks whether the application took the text. */
  private async paste(transcript: string, target: Target, name: string): Promise<DeliveryEnd> {
    await this.restore(target, name);
    await this.waitUntilInFront(target, name);
    await this.step("Could not put the text on the clipboard, so nothing was pasted", () =>
      this.bridge.setClipboardText(transcript),
    );
    await this.step(`Could not paste into ${name}`, () => callMethod(this.bridge, AutomationService.method.paste));
    let confirmation;
    try {
      confirmation = await this.app.confirmPaste(PASTE_CONFIRM_MS);
    } catch {
      confirmation = { fetched: false, clipboardRestored: false, restoreProblem: "" };
    }
    if (confirmation.restoreProblem !== "") {
      this.onProblem(`What was on the clipboard before could not be put back: ${confirmation.restoreProblem}`);
    }
    if (confirmation.fetched) return { state: "pasted", message: `Pasted into ${name}.` };
    return { state: "unconfirmed", message: `${name} did not take the text. It is on the clipboard and in the history.` };
  }

  private async restore(target: Target, name: string): Promise<void> {
    let restored;
    try {
      restored = await callMethod(this.bridge, FrontmostAppService.method.restoreFrontmostApp, target);
    } catch (error) {
      throw new DictationFailed(restoreFailureInWords(rejectionText(error), name, target.bundleId));
    }
    if (!restored.success) throw new DictationFailed(restoreFailureInWords(restored.error, name, target.bundleId));
  }

  /** Resolves once the target's process is in front; throws DictationFailed when it never comes. */
  private async waitUntilInFront(target: Target, name: string): Promise<void> {
    const deadline = performance.now() + FRONT_WAIT.limitMs;
    for (let next = FRONT_WAIT.firstPauseMs; ; next = Math.min(next * 2, FRONT_WAIT.longestPauseMs)) {
      const front = await this.frontmost();
      if (front.processId === target.processId) return;
      const left = deadline - performance.now();
      if (left <= 0) throw new DictationFailed(`${name} did not come back to the front: nothing was pasted.`);
      await pause(Math.min(next, left));
    }
  }

  /** Runs one step; when it fails, throws DictationFailed with `whatFailed` and why, in words. */
  private async step<Result>(whatFailed: string, run: () => Promise<Result>): Promise<Result> {
    try {
      return await run();
    } catch (error) {
      throw new DictationFailed(failedStep(whatFailed, rejectionText(error)));
    }
  }
}
