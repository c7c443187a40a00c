// One dictation: remember the application in front, show the recording indicator while listening,
// then show it transcribing, hide it, bring the remembered application back, wait until it is in
// front, put the transcript on the clipboard and paste it there. Each step that fails ends the
// dictation with a sentence saying what failed and the host's own text.
import { AutomationService } from "gen:clipboard_pb.js";
import { FrontmostAppService, type AppSnapshot } from "gen:frontmost_app_pb.js";
import { RecordingOverlayService } from "gen:recording_overlay_pb.js";
import type { HostBridge } from "./bridge/host_bridge.js";
import { rejectionText } from "./bridge/rejection.js";
import { callMethod } from "./bridge/service_client.js";
import type { LevelMeter } from "./level_meter.js";

/** A dictation step that failed; `message` is the sentence to show. */
export class DictationFailed extends Error {}

/**
 * How finish() waits for the restored application to come to the front: the platform answers the
 * restore once it has asked the application, which comes forward a little later, and a paste posted
 * before then goes to whichever application still has focus. It asks at once, then after pauses
 * that double from the first to the longest, and gives up after the limit.
 */
const FRONT_WAIT = { firstPauseMs: 20, longestPauseMs: 200, limitMs: 2000 };

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The application a snapshot names, in words. */
function applicationName(snapshot: AppSnapshot): string {
  return snapshot.appName || snapshot.bundleId || "the application that was in front";
}

/**
 * Runs dictations over a connected HostBridge. Not re-entrant: start() and finish() alternate, each
 * awaited before the next; the control that drives it keeps to that.
 */
export class DictationFlow {
  private readonly bridge: HostBridge;
  private readonly levelMeter: Pick<LevelMeter, "start" | "stop">;
  private readonly onMicrophoneProblem: (text: string) => void;
  /** The application that was in front when the dictation started; null between dictations. */
  private snapshot: AppSnapshot | null = null;
  private indicatorShown = false;

  /** `onMicrophoneProblem(text)` hears when the level meter's microphone could not be opened. */
  constructor(
    bridge: HostBridge,
    levelMeter: Pick<LevelMeter, "start" | "stop">,
    onMicrophoneProblem: (text: string) => void,
  ) {
    this.bridge = bridge;
    this.levelMeter = levelMeter;
    this.onMicrophoneProblem = onMicrophoneProblem;
  }

  /**
   * Remembers the application in front and shows the indicator listening, then opens the
   * microphone for the level meter without waiting for it: a dictation goes on without a level.
   */
  async start(): Promise<void> {
    this.snapshot = await this.step("Could not see which application is in front", () =>
      callMethod(this.bridge, FrontmostAppService.method.snapshotFrontmostApp),
    );
    await this.step("Could not show the recording indicator", () =>
      callMethod(this.bridge, RecordingOverlayService.method.show, { phase: "listening" }),
    );
    this.indicatorShown = true;
    this.levelMeter.start().catch((error) =>
      this.onMicrophoneProblem(`The microphone could not be opened: ${rejectionText(error)}`),
    );
  }

  /** Ends the listening and pastes `transcript` into the remembered application; resolves with a notice. */
  async finish(transcript: string): Promise<string> {
    this.levelMeter.stop();
    await this.step("Could not show the indicator transcribing", () =>
      callMethod(this.bridge, RecordingOverlayService.method.show, { phase: "processing" }),
    );
    await this.step("Could not hide the recording indicator", () =>
      callMethod(this.bridge, RecordingOverlayService.method.hide),
    );
    this.indicatorShown = false;
    const snapshot = this.snapshot;
    if (!snapshot) throw new Error("No dictation was started.");
    const name = applicationName(snapshot);
    const restored = await this.step(`Could not bring ${name} back to the front`, () =>
      callMethod(this.bridge, FrontmostAppService.method.restoreFrontmostApp, snapshot),
    );
    if (!restored.success) {
      throw new DictationFailed(`Could not bring ${name} back to the front: ${restored.error}`);
    }
    if (transcript === "") {
      return `The transcript is empty: nothing was pasted into ${name}.`;
    }
    await this.waitUntilInFront(snapshot, name);
    await this.step("Could not put the transcript on the clipboard", () =>
      this.bridge.setClipboardText(transcript),
    );
    await this.step(`Could not paste into ${name}`, () =>
      callMethod(this.bridge, AutomationService.method.paste),
    );
    return `Pasted into ${name}.`;
  }

  /** Resolves once the snapshot's process is in front; throws DictationFailed when it never comes. */
  private async waitUntilInFront(snapshot: AppSnapshot, name: string): Promise<void> {
    const deadline = performance.now() + FRONT_WAIT.limitMs;
    for (let next = FRONT_WAIT.firstPauseMs; ; next = Math.min(next * 2, FRONT_WAIT.longestPauseMs)) {
      const front = await this.step("Could not see which application is in front", () =>
        callMethod(this.bridge, FrontmostAppService.method.snapshotFrontmostApp),
      );
      if (front.processId === snapshot.processId) return;
      const left = deadline - performance.now();
      if (left <= 0) throw new DictationFailed(`${name} did not come back to the front: nothing was pasted.`);
      await pause(Math.min(next, left));
    }
  }

  /** After a failure: releases the microphone and hides the indicator if it is up (its errors ignored). */
  async abandon(): Promise<void> {
    this.levelMeter.stop();
    this.snapshot = null;
    if (!this.indicatorShown) return;
    this.indicatorShown = false;
    try {
      await callMethod(this.bridge, RecordingOverlayService.method.hide);
    } catch {
      // The dictation's own failure is what the page shows.
    }
  }

  /** Runs one step; when it fails, throws DictationFailed with `whatFailed` and why. */
  private async step<Result>(whatFailed: string, run: () => Promise<Result>): Promise<Result> {
    try {
      return await run();
    } catch (error) {
      throw new DictationFailed(`${whatFailed}: ${rejectionText(error)}`);
    }
  }
}
