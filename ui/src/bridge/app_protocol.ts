// The application object's protocol (ui/BRIDGE.md, "ondrelApp"), written once: its members, the
// shapes of its answers and the readers that check them. The page's client (app_client.ts) and the
// page tests' stand-in host take it from here.

/** Name under which the host publishes its application object beside the bridge. */
export const APP_OBJECT_NAME = "ondrelApp";

/** The application object's slots; each answers with JSON (confirmPaste when its wait ends). */
export const APP_SLOTS = [
  "state",
  "saveSettings",
  "addTranscript",
  "setTranscriptOutcome",
  "previousApplication",
  "confirmPaste",
  "reportDictation",
] as const;

/** The application object's signals. */
export const APP_SIGNALS = ["shortcutPressed", "shortcutReleased", "dictationToggleRequested", "changed"] as const;

export type ShortcutMode = "hold" | "toggle";
export type Delivery = "paste" | "copy";

/** What the user chose, as the host keeps it. */
export interface AppSettings {
  shortcut: string;
  shortcutMode: ShortcutMode;
  delivery: Delivery;
  restoreClipboard: boolean;
  historyLength: number;
}

/** What became of a transcript: "pending" until its delivery ends. */
export const OUTCOMES = ["pending", "pasted", "copied", "unconfirmed", "failed"] as const;
export type Outcome = (typeof OUTCOMES)[number];

/** One transcript of the history. `time` is in milliseconds since 1970. */
export interface HistoryEntry {
  id: number;
  time: number;
  text: string;
  application: string;
  outcome: Outcome;
}

/** Everything the page shows of Ondrel itself; the history newest first. */
export interface AppState {
  settings: AppSettings;
  shortcutProblem: string;
  notices: string[];
  history: HistoryEntry[];
}

/** The application that was in front before Ondrel, shaped as a frontmost application snapshot. */
export interface PreviousApplication {
  bundleId: string;
  appName: string;
  processId: number;
}

/** Whether an application fetched the pasted text, and whether the user's clipboard came back. */
export interface PasteConfirmation {
  fetched: boolean;
  clipboardRestored: boolean;
  restoreProblem: string;
}

/** The states of a dictation the page reports to the host, whose tray menu follows them. */
export const DICTATION_STATES = [
  "ready",
  "starting",
  "listening",
  "transcribing",
  "pasted",
  "copied",
  "unconfirmed",
  "failed",
] as const;
export type DictationState = (typeof DICTATION_STATES)[number];

/** How long the page lets confirmPaste wait for an application to fetch the pasted text. */
export const PASTE_CONFIRM_MS = 1500;

/** The settings a fresh Ondrel starts with; the page shows them until the host's state arrives. */
export const DEFAULT_SETTINGS: AppSettings = {
  shortcut: "Ctrl+Alt+Space",
  shortcutMode: "hold",
  delivery: "paste",
  restoreClipboard: true,
  historyLength: 100,
};

/** The text an answer of the application object's that is no JSON object fails with. */
export const UNREADABLE_APP_ANSWER = "The host's answer could not be read.";

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(value as T) ? (value as T) : fallback;

/** Settings as the host sent them; values of another shape read as the defaults. */
export function readSettings(value: unknown): AppSettings {
  const json = isObject(value) ? value : {};
  return {
    shortcut: text(json.shortcut, DEFAULT_SETTINGS.shortcut),
    shortcutMode: oneOf(json.shortcutMode, ["hold", "toggle"], DEFAULT_SETTINGS.shortcutMode),
    delivery: oneOf(json.delivery, ["paste", "copy"], DEFAULT_SETTINGS.delivery),
    restoreClipboard:
      typeof json.restoreClipboard === "boolean" ? json.restoreClipboard : DEFAULT_SETTINGS.restoreClipboard,
    historyLength: Number.isSafeInteger(json.historyLength)
      ? (json.historyLength as number)
      : DEFAULT_SETTINGS.historyLength,
  };
}

/** A history entry as the host sent it, or null when it is no entry. */
function readEntry(value: unknown): HistoryEntry | null {
  if (!isObject(value) || typeof value.id !== "number" || typeof value.text !== "string") return null;
  return {
    id: value.id,
    time: typeof value.time === "number" ? value.time : 0,
    text: value.text,
    application: text(value.application),
    outcome: oneOf(value.outcome, OUTCOMES, "pending"),
  };
}

/** The state as the host sent it, checked field by field. */
export function readAppState(value: unknown): AppState {
  const json = isObject(value) ? value : {};
  const list = (items: unknown) => (Array.isArray(items) ? items : []);
  return {
    settings: readSettings(json.settings),
    shortcutProblem: text(json.shortcutProblem),
    notices: list(json.notices).filter((notice): notice is string => typeof notice === "string"),
    history: list(json.history)
      .map(readEntry)
      .filter((entry): entry is HistoryEntry => entry !== null),
  };
}

/** The previous application as the host sent it: null when none is known (an empty object). */
export function readPreviousApplication(value: unknown): PreviousApplication | null {
  if (!isObject(value) || Object.keys(value).length === 0) return null;
  return {
    bundleId: text(value.bundleId),
    appName: text(value.appName),
    processId: typeof value.processId === "number" ? value.processId : 0,
  };
}

/** A paste confirmation as the host sent it; anything missing reads as not fetched. */
export function readPasteConfirmation(value: unknown): PasteConfirmation {
  const json = isObject(value) ? value : {};
  return {
    fetched: json.fetched === true,
    clipboardRestored: json.clipboardRestored === true,
    restoreProblem: text(json.restoreProblem),
  };
}
