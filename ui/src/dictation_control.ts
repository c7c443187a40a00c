// The dictation control: one button that starts a dictation and, pressed again, finishes it with
// the transcript from the text field; a line that says where the dictation is, and one for errors.
import type { HostBridge } from "./bridge/host_bridge.js";
import { rejectionText } from "./bridge/rejection.js";
import { DictationFailed, DictationFlow } from "./dictation_flow.js";
import { LevelMeter } from "./level_meter.js";
import { findElement } from "./page_elements.js";

/** Drives the control inside `root` over a connected HostBridge. */
export class DictationControl {
  private readonly button: HTMLButtonElement;
  private readonly transcript: HTMLTextAreaElement;
  private readonly stateLine: HTMLElement;
  private readonly errorLine: HTMLElement;
  private readonly flow: DictationFlow;
  /** Whether a dictation listens, so that the button finishes it. */
  private listening = false;

  constructor(root: HTMLElement, bridge: HostBridge) {
    this.button = findElement(root, "[data-action=dictate]", HTMLButtonElement);
    this.transcript = findElement(root, "textarea", HTMLTextAreaElement);
    this.stateLine = findElement(root, ".state", HTMLElement);
    this.errorLine = findElement(root, ".error", HTMLElement);
    const meter = new LevelMeter(findElement(root, "meter", HTMLMeterElement));
    this.flow = new DictationFlow(bridge, meter, (text) => this.showError(text));
    this.button.addEventListener("click", () => this.toggle());
    this.button.disabled = false;
  }

  /** Starts a dictation, or finishes the one that listens; shows how it went. */
  private async toggle(): Promise<void> {
    this.button.disabled = true;
    this.showError("");
    try {
      if (this.listening) {
        this.listening = false;
        this.show("Transcribing…", "Start dictation");
        this.show(await this.flow.finish(this.transcript.value), "Start dictation");
      } else {
        this.show("Starting…", "Start dictation");
        await this.flow.start();
        this.listening = true;
        this.show("Listening…", "Finish dictation");
      }
    } catch (error) {
      this.listening = false;
      this.show("Stopped.", "Start dictation");
      this.showError(error instanceof DictationFailed ? error.message : `Dictation stopped: ${rejectionText(error)}`);
      await this.flow.abandon();
    } finally {
      this.button.disabled = false;
    }
  }

  private show(state: string, buttonCaption: string): void {
    this.stateLine.textContent = state;
    this.button.textContent = buttonCaption;
  }

  private showError(text: string): void {
    this.errorLine.textContent = text;
    this.errorLine.hidden = text === "";
  }
}
