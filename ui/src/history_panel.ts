// The history panel: the transcripts newest first, each with its time, the application it was for,
// what became of it in words and its text, and buttons to copy it or paste it again.
import type { HistoryEntry, Outcome } from "./bridge/app_protocol.js";
import { findElement } from "./page_elements.js";

/** What became of a transcript, in words. */
const OUTCOME_WORDS: Record<Outcome, string> = {
  pending: "Being delivered",
  pasted: "Pasted",
  copied: "Copied",
  unconfirmed: "Not confirmed",
  failed: "Not delivered",
};

/** What the panel's buttons do with an entry's text. */
export interface HistoryActions {
  copy(text: string): Promise<string>;
  pasteAgain(entry: HistoryEntry): Promise<string>;
}

const timeFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

/** Lists the history inside `root`; each action's sentence shows on the panel's status line. */
export class HistoryPanel {
  private readonly list: HTMLOListElement;
  private readonly empty: HTMLElement;
  private readonly statusLine: HTMLElement;
  private readonly actions: HistoryActions;

  constructor(root: HTMLElement, actions: HistoryActions) {
    this.list = findElement(root, "ol", HTMLOListElement);
    this.empty = findElement(root, ".empty", HTMLElement);
    this.statusLine = findElement(root, ".action-status", HTMLElement);
    this.actions = actions;
  }

  /** Shows `entries`, newest first as the host keeps them. */
  show(entries: readonly HistoryEntry[]): void {
    this.list.replaceChildren(...entries.map((entry) => this.item(entry)));
    this.empty.hidden = entries.length > 0;
  }

  private item(entry: HistoryEntry): HTMLLIElement {
    const item = document.createElement("li");
    item.className = "entry";
    item.dataset.outcome = entry.outcome;
    item.dataset.id = String(entry.id);
    const meta = document.createElement("p");
    meta.className = "meta";
    const time = document.createElement("time");
    time.dateTime = new Date(entry.time).toISOString();
    time.textContent = timeFormat.format(entry.time);
    const application = document.createElement("span");
    application.className = "application";
    application.textContent = entry.application || "Unknown application";
    const outcome = document.createElement("span");
    outcome.className = "outcome";
    outcome.textContent = OUTCOME_WORDS[entry.outcome];
    meta.append(time, application, outcome);
    const text = document.createElement("p");
    text.className = "text";
    text.textContent = entry.text;
    const buttons = document.createElement("p");
    buttons.className = "entry-actions";
    buttons.append(
      this.button("Copy", "copy", `Copy the text of ${timeFormat.format(entry.time)}`, () => this.actions.copy(entry.text)),
      this.button("Paste again", "paste-again", `Paste the text of ${timeFormat.format(entry.time)} again`, () =>
        this.actions.pasteAgain(entry),
      ),
    );
    item.append(meta, text, buttons);
    return item;
  }

  private button(caption: string, action: string, label: string, run: () => Promise<string>): HTMLButtonElement {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = caption;
    button.dataset.action = action;
    button.setAttribute("aria-label", label);
    button.addEventListener("click", async () => {
      button.disabled = true;
      this.statusLine.textContent = await run();
      button.disabled = false;
    });
    return button;
  }
}
