// The page's client of the host's application object, `ondrelApp` (app_protocol.ts): Ondrel's
// settings, its history of transcripts, the application that was in front before it, the paste's
// confirmation, and the shortcut's presses as events. Each call is one slot invocation whose result
// is its answer; an answer {"error": text} rejects the call with CallRejected(text).
import {
  UNREADABLE_APP_ANSWER,
  readAppState,
  readPasteConfirmation,
  readPreviousApplication,
  type AppSettings,
  type AppState,
  type DictationState,
  type Outcome,
  type PasteConfirmation,
  type PreviousApplication,
} from "./app_protocol.js";
import { CALL_NOT_TAKEN } from "./protocol.js";
import { CallRejected, rejectionText } from "./rejection.js";

/** A slot of the application object: its arguments, then the callback that gets its result. */
type Slot<Args extends unknown[]> = (...args: [...Args, (result: unknown) => void]) => void;

/** A signal of the application object; its arguments are checked before they are used. */
interface Signal<Args extends unknown[]> {
  connect(handler: (...args: Args) => void): void;
}

/** The application object as the channel's client builds it from the host's description. */
export interface AppObject {
  state: Slot<[]>;
  saveSettings: Slot<[settings: Partial<AppSettings>]>;
  addTranscript: Slot<[text: string, application: string]>;
  setTranscriptOutcome: Slot<[id: number, outcome: Outcome]>;
  previousApplication: Slot<[]>;
  confirmPaste: Slot<[timeoutMs: number]>;
  reportDictation: Slot<[state: DictationState]>;
  shortcutPressed: Signal<[]>;
  shortcutReleased: Signal<[]>;
  dictationToggleRequested: Signal<[]>;
  changed: Signal<[state: unknown]>;
}

/** What the page hears from the application object. */
export interface AppEvents {
  shortcutPressed(): void;
  shortcutReleased(): void;
  dictationToggleRequested(): void;
  changed(state: AppState): void;
}

/** The added transcript's id, and why the history could not be written when it could not. */
export interface AddedTranscript {
  id: number;
  problem: string;
}

/** The connected application object. Every method may be called at any time. */
export class AppClient {
  private readonly app: AppObject;

  constructor(app: AppObject) {
    this.app = app;
  }

  /** Sends the object's signals to `events`. */
  listen(events: AppEvents): void {
    this.app.shortcutPressed.connect(() => events.shortcutPressed());
    this.app.shortcutReleased.connect(() => events.shortcutReleased());
    this.app.dictationToggleRequested.connect(() => events.dictationToggleRequested());
    this.app.changed.connect((state) => events.changed(readAppState(state)));
  }

  async state(): Promise<AppState> {
    return readAppState(await this.call((answered) => this.app.state(answered)));
  }

  /** Saves the settings given (the others keep their values); the state after the save. */
  async saveSettings(settings: Partial<AppSettings>): Promise<AppState> {
    const answer = await this.answer((answered) => this.app.saveSettings(settings, answered));
    return readAppState(answer.state);
  }

  /** Adds a pending transcript meant for `application`; kept in memory when the disk refuses it. */
  async addTranscript(text: string, application: string): Promise<AddedTranscript> {
    const answer = await this.call((answered) => this.app.addTranscript(text, application, answered));
    if (typeof answer.id !== "number") throw new CallRejected(rejectionText(answer.error ?? UNREADABLE_APP_ANSWER));
    return { id: answer.id, problem: typeof answer.error === "string" ? answer.error : "" };
  }

  async setTranscriptOutcome(id: number, outcome: Outcome): Promise<void> {
    await this.answer((answered) => this.app.setTranscriptOutcome(id, outcome, answered));
  }

  /** The application that was in front before Ondrel, or null. */
  async previousApplication(): Promise<PreviousApplication | null> {
    return readPreviousApplication(await this.result((answered) => this.app.previousApplication(answered)));
  }

  /** Waits up to `timeoutMs` for an application to fetch the text put on the clipboard last. */
  async confirmPaste(timeoutMs: number): Promise<PasteConfirmation> {
    return readPasteConfirmation(await this.answer((answered) => this.app.confirmPaste(timeoutMs, answered)));
  }

  async reportDictation(state: DictationState): Promise<void> {
    await this.answer((answered) => this.app.reportDictation(state, answered));
  }

  /** A slot's result as it came, whatever its shape; rejects when the slot could not be called. */
  private result(send: (answered: (result: unknown) => void) => void): Promise<unknown> {
    return new Promise((resolve, reject) => {
      try {
        send(resolve);
      } catch (error) {
        reject(new CallRejected(`The call could not be sent to the host: ${rejectionText(error)}`));
      }
    });
  }

  /** A slot's result that must be a JSON object. */
  private async call(send: (answered: (result: unknown) => void) => void): Promise<Record<string, unknown>> {
    const result = await this.result(send);
    if (typeof result !== "object" || result === null || Array.isArray(result)) {
      throw new CallRejected(result === null || result === undefined ? CALL_NOT_TAKEN : UNREADABLE_APP_ANSWER);
    }
    return result as Record<string, unknown>;
  }

  /** A slot's result that must be an object without "error"; an error rejects with its text. */
  private async answer(send: (answered: (result: unknown) => void) => void): Promise<Record<string, unknown>> {
    const answer = await this.call(send);
    if (typeof answer.error === "string") throw new CallRejected(answer.error);
    return answer;
  }
}
