// The settings panel: the shortcut, its mode, how text is delivered, whether the clipboard is given
// back after a paste, and how many transcripts the history keeps. Save sends them to the host; a
// refusal is shown beside the field it concerns.
import type { AppClient } from "./bridge/app_client.js";
import type { AppSettings, AppState, Delivery, ShortcutMode } from "./bridge/app_protocol.js";
import { rejectionText } from "./bridge/rejection.js";
import { findElement } from "./page_elements.js";

/** The field a refusal from the host concerns, by the words it starts with; the form's own line otherwise. */
const FIELD_OF_ERROR: [RegExp, string][] = [
  [/shortcut mode/i, "shortcutMode"],
  [/shortcut|already taken|keys/i, "shortcut"],
  [/delivery/i, "delivery"],
  [/clipboard/i, "restoreClipboard"],
  [/history/i, "historyLength"],
];

/** Drives the form inside `root`; `onSaved` gets the state after a save. */
export class SettingsPanel {
  private readonly form: HTMLFormElement;
  private readonly shortcut: HTMLInputElement;
  private readonly restoreClipboard: HTMLInputElement;
  private readonly historyLength: HTMLInputElement;
  private readonly saveButton: HTMLButtonElement;
  private readonly statusLine: HTMLElement;
  private readonly app: AppClient;
  private readonly onSaved: (state: AppState) => void;

  constructor(root: HTMLElement, app: AppClient, onSaved: (state: AppState) => void) {
    this.form = findElement(root, "form", HTMLFormElement);
    this.shortcut = findElement(root, "#setting-shortcut", HTMLInputElement);
    this.restoreClipboard = findElement(root, "#setting-restore-clipboard", HTMLInputElement);
    this.historyLength = findElement(root, "#setting-history-length", HTMLInputElement);
    this.saveButton = findElement(root, "[data-action=save-settings]", HTMLButtonElement);
    this.statusLine = findElement(root, ".save-status", HTMLElement);
    this.app = app;
    this.onSaved = onSaved;
    this.form.addEventListener("submit", (event) => {
      event.preventDefault();
      void this.save();
    });
    for (const control of this.form.elements) (control as HTMLInputElement).disabled = false;
  }

  /** Shows the settings in force. */
  show(settings: AppSettings): void {
    this.shortcut.value = settings.shortcut;
    this.radio("shortcutMode", settings.shortcutMode).checked = true;
    this.radio("delivery", settings.delivery).checked = true;
    this.restoreClipboard.checked = settings.restoreClipboard;
    this.historyLength.value = String(settings.historyLength);
  }

  /** The settings as the form holds them. */
  chosen(): AppSettings {
    const data = new FormData(this.form);
    return {
      shortcut: this.shortcut.value.trim(),
      shortcutMode: data.get("shortcutMode") as ShortcutMode,
      delivery: data.get("delivery") as Delivery,
      restoreClipboard: this.restoreClipboard.checked,
      historyLength: this.historyLength.valueAsNumber,
    };
  }

  private async save(): Promise<void> {
    this.clearErrors();
    this.saveButton.disabled = true;
    this.statusLine.textContent = "Saving…";
    try {
      const state = await this.app.saveSettings(this.chosen());
      this.statusLine.textContent = "Saved.";
      this.show(state.settings);
      this.onSaved(state);
    } catch (error) {
      this.statusLine.textContent = "";
      this.showError(rejectionText(error));
    } finally {
      this.saveButton.disabled = false;
    }
  }

  private showError(text: string): void {
    const field = FIELD_OF_ERROR.find(([pattern]) => pattern.test(text))?.[1] ?? "form";
    const line = findElement(this.form, `[data-error-for=${field}]`, HTMLElement);
    line.textContent = text;
    line.hidden = false;
    const control = this.form.querySelector<HTMLElement>(`[name=${field}]`);
    control?.setAttribute("aria-invalid", "true");
    control?.focus();
  }

  private clearErrors(): void {
    for (const line of this.form.querySelectorAll<HTMLElement>("[data-error-for]")) {
      line.textContent = "";
      line.hidden = true;
    }
    for (const control of this.form.querySelectorAll("[aria-invalid]")) control.removeAttribute("aria-invalid");
  }

  private radio(name: string, value: string): HTMLInputElement {
    return findElement(this.form, `input[name=${name}][value=${value}]`, HTMLInputElement);
  }
}
