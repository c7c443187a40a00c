// The dictation control: starts and finishes dictations from the shortcut (held, or pressed twice),
// from the window's button and from the tray, and shows where each is: the state, the words heard
// so far and the microphone's level while it listens, then the transcript. Every state it reaches
// is reported to the host, whose tray menu follows it.
import type { AppClient } from "./bridge/app_client.js";
import { DEFAULT_SETTINGS, type AppSettings, type DictationState } from "./bridge/app_protocol.js";
import type { HostBridge } from "./bridge/host_bridge.js";
import { rejectionText } from "./bridge/rejection.js";
import { DictationFailed, DictationFlow, applicationName, type DictationOrigin, type Hearing } from "./dictation_flow.js";
import { LevelMeter } from "./level_meter.js";
import { findElement } from "./page_elements.js";
import { StatusView, shortcutHint } from "./status_view.js";

/** Where the control is: between dictations, or in one of a dictation's stretches. */
type Phase = "idle" | "starting" | "listening" | "finishing";

/** Drives the control inside `root` over a connected HostBridge and application object. */
export class DictationControl {
  private readonly button: HTMLButtonElement;
  private readonly words: WordsView;
  private readonly meter: LevelMeter;
  private readonly view: StatusView;
  private readonly app: AppClient;
  private readonly flow: DictationFlow;
  private settings: AppSettings = DEFAULT_SETTINGS;
  private phase: Phase = "idle";
  /** A finish asked for while the dictation was still starting: it finishes once it listens. */
  private finishWhenListening = false;
  /** In toggle mode, a press during the dictation: the release that follows finishes it. */
  private finishOnRelease = false;

  constructor(root: HTMLElement, badge: HTMLElement, bridge: HostBridge, app: AppClient) {
    this.button = findElement(root, "[data-action=dictate]", HTMLButtonElement);
    this.words = new WordsView(findElement(root, ".heard", HTMLElement));
    this.meter = new LevelMeter(findElement(root, "meter", HTMLMeterElement));
    this.view = new StatusView(root, badge);
    this.app = app;
    this.flow = new DictationFlow(bridge, app, (text) => this.view.addProblem(text));
    this.button.addEventListener("click", () => this.toggle("window"));
    this.button.disabled = false;
    this.enter("ready");
  }

  /** Follows the settings in force: the shortcut's mode and keys, and how text is delivered. */
  applySettings(settings: AppSettings): void {
    this.settings = settings;
    this.view.showHint(shortcutHint(settings, this.phase === "listening"));
  }

  /**
   * The shortcut went down: it starts a dictation when none is under way. In toggle mode a press
   * during a dictation finishes it once the keys are up again: while they are down the desktop
   * hands every key to the shortcut, the paste's keystroke too.
   */
  shortcutPressed(): void {
    if (this.phase === "idle") void this.start("shortcut");
    else if (this.settings.shortcutMode === "toggle") this.finishOnRelease = true;
  }

  /** The shortcut went up: in hold mode it finishes the dictation; in toggle mode, one a press asked to finish. */
  shortcutReleased(): void {
    if (this.settings.shortcutMode === "hold") {
      this.requestFinish();
    } else if (this.finishOnRelease) {
      this.finishOnRelease = false;
      this.requestFinish();
    }
  }

  /** Starts a dictation, or finishes the one under way; `origin` says who asked. */
  toggle(origin: DictationOrigin): void {
    if (this.phase === "idle") void this.start(origin);
    else this.requestFinish();
  }

  private requestFinish(): void {
    if (this.phase === "listening") void this.finish();
    else if (this.phase === "starting") this.finishWhenListening = true;
  }

  private async start(origin: DictationOrigin): Promise<void> {
    this.phase = "starting";
    this.finishWhenListening = false;
    this.finishOnRelease = false;
    this.view.clearProblems();
    this.words.show("");
    this.enter("starting");
    const hearing: Hearing = {
      onPartial: (text) => this.words.show(text),
      // Chunks recorded before the finish are answered while it runs: the meter stays empty then.
      onLevel: (level) => {
        if (this.phase === "starting" || this.phase === "listening") this.meter.show(level);
      },
      onFailure: () => this.requestFinish(),
    };
    try {
      await this.flow.start(origin, hearing);
    } catch (error) {
      await this.fail(error);
      return;
    }
    this.phase = "listening";
    const target = this.flow.targetApplication;
    this.enter("listening", target ? `The text will go to ${applicationName(target)}.` : "");
    if (this.finishWhenListening) await this.finish();
  }

  private async finish(): Promise<void> {
    this.phase = "finishing";
    this.meter.clear();
    this.enter("transcribing");
    try {
      const delivered = await this.flow.finish(this.settings.delivery);
      this.phase = "idle";
      this.words.show(delivered.text);
      this.enter(delivered.state, delivered.message);
    } catch (error) {
      await this.fail(error);
    }
  }

  private async fail(error: unknown): Promise<void> {
    this.phase = "idle";
    this.meter.clear();
    this.enter(
      "failed",
      error instanceof DictationFailed ? error.message : `The dictation stopped: ${rejectionText(error)}`,
    );
    await this.flow.abandon();
  }

  /** Shows `state`, labels the button for what it does next, and tells the host. */
  private enter(state: DictationState, message = ""): void {
    this.view.show(state, message);
    this.view.showHint(shortcutHint(this.settings, state === "listening"));
    const finishes = state === "starting" || state === "listening";
    this.button.textContent = finishes ? "Finish dictation" : "Start dictation";
    this.button.disabled = state === "transcribing";
    this.app.reportDictation(state).catch(() => {
      // The tray menu only follows the state; the page shows it either way.
    });
  }
}

/** The words a dictation heard: live while it listens, then its transcript; a placeholder when none. */
class WordsView {
  private readonly element: HTMLElement;
  private readonly placeholder: string;

  constructor(element: HTMLElement) {
    this.element = element;
    this.placeholder = element.textContent ?? "";
  }

  show(words: string): void {
    this.element.textContent = words === "" ? this.placeholder : words;
    this.element.classList.toggle("empty", words === "");
  }
}
