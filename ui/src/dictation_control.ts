// The dictation control: one button that starts a dictation and, pressed again, finishes it with
// the transcript from the text field; a line that says where the dictation is, and one for errors.
import { DictationFailed, DictationFlow } from "./dictation_flow.js";
import { LevelMeter } from "./level_meter.js";

/** Drives the control inside `root` over a connected HostBridge. */
export class DictationControl {
  constructor(root, bridge) {
    this.button = root.querySelector("[data-action=dictate]");
    this.transcript = root.querySelector("textarea");
    this.stateLine = root.querySelector(".state");
    this.errorLine = root.querySelector(".error");
    const meter = new LevelMeter(root.querySelector("meter"));
    this.flow = new DictationFlow(bridge, meter, (text) => this.showError(text));
    this.listening = false;
    this.button.addEventListener("click", () => this.toggle());
    this.button.disabled = false;
  }

  async toggle() {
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
      this.showError(error instanceof DictationFailed ? error.message : `Dictation stopped: ${error?.message ?? error}`);
      await this.flow.abandon();
    } finally {
      this.button.disabled = false;
    }
  }

  show(state, buttonCaption) {
    this.stateLine.textContent = state;
    this.button.textContent = buttonCaption;
  }

  showError(text) {
    this.errorLine.textContent = text;
    this.errorLine.hidden = text === "";
  }
}
