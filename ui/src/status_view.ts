// The large status area of the window: the dictation's state as a headline with a look of its own
// (`data-state` on the area, styled by app.css), a sentence about it, the shortcut's hint, and the
// problems met beside the dictation.
import type { AppSettings, DictationState } from "./bridge/app_protocol.js";
import { findElement } from "./page_elements.js";

/** The headline of each state. */
const HEADLINES: Record<DictationState, string> = {
  ready: "Ready",
  starting: "Starting…",
  listening: "Listening…",
  transcribing: "Transcribing…",
  pasted: "Pasted",
  copied: "Copied",
  unconfirmed: "Not confirmed",
  failed: "Something went wrong",
};

/** The header's badge for each state: a word or two. */
const BADGES: Record<DictationState, string> = {
  ready: "Ready",
  starting: "Starting",
  listening: "Listening",
  transcribing: "Transcribing",
  pasted: "Pasted",
  copied: "Copied",
  unconfirmed: "Not confirmed",
  failed: "Failed",
};

/** How to dictate with the shortcut, as the hint under the headline says it. */
export function shortcutHint(settings: Pick<AppSettings, "shortcut" | "shortcutMode">, listening: boolean): string {
  const keys = settings.shortcut;
  if (settings.shortcutMode === "hold") {
    return listening ? `Release ${keys} when you are done.` : `Hold ${keys} and speak`;
  }
  return listening ? `Press ${keys} again when you are done.` : `Press ${keys} to start, again to finish`;
}

/** Shows the dictation's state inside `root` and in the header's badge. */
export class StatusView {
  private readonly root: HTMLElement;
  private readonly badge: HTMLElement;
  private readonly headline: HTMLElement;
  private readonly message: HTMLElement;
  private readonly hint: HTMLElement;
  private readonly problems: HTMLElement;

  constructor(root: HTMLElement, badge: HTMLElement) {
    this.root = root;
    this.badge = badge;
    this.headline = findElement(root, ".state", HTMLElement);
    this.message = findElement(root, ".message", HTMLElement);
    this.hint = findElement(root, ".hint", HTMLElement);
    this.problems = findElement(root, ".problems", HTMLElement);
  }

  /** Shows `state` with its sentence (none for an empty text). */
  show(state: DictationState, message = ""): void {
    this.root.dataset.state = state;
    document.body.dataset.dictation = state;
    this.headline.textContent = HEADLINES[state];
    this.badge.textContent = BADGES[state];
    this.message.textContent = message;
    this.message.hidden = message === "";
  }

  showHint(text: string): void {
    this.hint.textContent = text;
  }

  /** Adds a problem met beside the dictation; clearProblems() takes them all away. */
  addProblem(text: string): void {
    const item = document.createElement("li");
    item.textContent = text;
    this.problems.append(item);
    this.problems.hidden = false;
  }

  clearProblems(): void {
    this.problems.replaceChildren();
    this.problems.hidden = true;
  }
}
