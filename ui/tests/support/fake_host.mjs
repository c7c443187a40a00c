// A stand-in for the engine's host in page tests. It speaks the QWebChannel transport protocol with
// the page's own qwebchannel.js, publishes `ondrelHost` with the members and answer shapes of the
// bridge's protocol module (src/bridge/protocol.ts, as built) and `ondrelApp` with those of
// src/bridge/app_protocol.ts (settings, history, the previous application, the paste's
// confirmation, the shortcut's signals), records every call the page makes,
// and answers each as the test arranged: at once, or later when the arranged answer is a promise,
// always as the call's one response. It adds the engine's own staging area script
// (engine/webengine/page_staging.js) to the page and takes what the page stages from it as the
// engine does; answers and forwarded requests of STAGING_THRESHOLD bytes or more it stages for the
// page to fetch from staged/<token>.
import { readFileSync } from "node:fs";
import { importBuilt } from "./built.mjs";

const protocol = await importBuilt("bridge/protocol.js");
const appProtocol = await importBuilt("bridge/app_protocol.js");
const { APP_OBJECT_NAME, APP_SIGNALS, APP_SLOTS, DEFAULT_SETTINGS } = appProtocol;
const { HOST_OBJECT_NAME, HOST_SIGNALS, HOST_SLOTS, STAGING_THRESHOLD, UNREADABLE_REQUEST, UNREADABLE_RESPONSE } = protocol;
const { isStagedPayload, stagedPath } = protocol;
export { STAGING_THRESHOLD, APP_OBJECT_NAME };

/** The objects the stand-in publishes, with their slots and signals in the order of their indices. */
const OBJECTS = {
  [HOST_OBJECT_NAME]: { slots: HOST_SLOTS, signals: HOST_SIGNALS },
  [APP_OBJECT_NAME]: { slots: APP_SLOTS, signals: APP_SIGNALS },
};

/** When the stand-in's history says its transcripts were made: 13 December 2026, 09:30 UTC, a minute apart. */
export const FIRST_TRANSCRIPT_TIME = Date.UTC(2026, 11, 13, 9, 30);

/** The engine's staging area script, which the host adds to its page before the page's scripts. */
const STAGING_AREA_SCRIPT = readFileSync(new URL("../../../engine/webengine/page_staging.js", import.meta.url), "utf8");

const MessageType = { signal: 1, init: 3, idle: 4, invokeMethod: 6, connectToSignal: 7, disconnectFromSignal: 8, response: 10 };

/** Bytes as lower-case hex, the form the call log uses. */
export const hex = (bytes) => Buffer.from(bytes).toString("hex");
/** Hex (spaces allowed) as bytes. */
export const bytes = (text) => new Uint8Array(Buffer.from(text.replace(/\s+/g, ""), "hex"));

/** An answer a test gives to a call: reply bytes, a rejection text, or a slot result as given. */
export const reply = (data = new Uint8Array()) => ({ reply: data });
export const reject = (text) => ({ reject: text });
export const slotResult = (result) => ({ result });

/** Runs in the page before its scripts: the transport the engine installs as qt.webChannelTransport. */
function installTransport() {
  const transport = {
    onmessage: null,
    send(message) {
      window.__ondrelFakeHostSend(message);
    },
  };
  window.qt = { webChannelTransport: transport };
}

/**
 * Runs in the page before its scripts: hides the built-in functions that Chromium 102 (Qt WebEngine
 * 6.4) lacks, so the page's code takes the paths it takes there.
 */
function hideNewerBuiltins() {
  const remove = (owner, names) => names.forEach((name) => delete owner[name]);
  remove(Uint8Array.prototype, ["toBase64", "setFromBase64", "toHex", "setFromHex"]);
  remove(Uint8Array, ["fromBase64", "fromHex"]);
  remove(Array.prototype, ["toSorted", "toReversed", "toSpliced", "with"]);
  remove(Array, ["fromAsync"]);
  remove(Promise, ["withResolvers", "try"]);
  remove(Object, ["groupBy"]);
  remove(Map, ["groupBy"]);
  remove(String.prototype, ["isWellFormed", "toWellFormed"]);
  remove(Set.prototype, ["union", "intersection", "difference", "symmetricDifference", "isSubsetOf", "isSupersetOf", "isDisjointFrom"]);
  remove(ArrayBuffer.prototype, ["transfer", "transferToFixedLength"]);
  remove(AbortSignal, ["timeout", "any"]);
  remove(globalThis, ["Iterator"]);
}

export class FakeHost {
  constructor() {
    /** Every call the page made, in order: "Service.Method <request hex>" or "clipboard <text>". */
    this.calls = [];
    /** Answers the page gave to forwarded calls, by call id. */
    this.hostCallAnswers = new Map();
    this.pageReady = false;
    this.answers = new Map();
    this.connectedSignals = new Set();
    this.outbox = Promise.resolve();
    this.waiters = [];
    /** How many requests and forwarded answers the page staged. */
    this.stagedRequests = 0;
    this.stagedReplies = 0;
    /** What the host staged for the page and the page has not fetched yet, by path. */
    this.staged = new Map();
    this.nextToken = 1;
    /** Slots the channel does not run, as when a call's arguments match no slot of the host's. */
    this.refused = new Set();
    /** Takes what the page staged under `token` out of its staging area: an ArrayBuffer or null. */
    this.takeStaged = async (token) => globalThis.qt?.ondrelStaging?.take(token) ?? null;
    /** Whether the channel publishes `ondrelApp` beside `ondrelHost`. */
    this.publishesApp = true;
    /** The application object's state, as its state() answers it; tests may change it before the page loads. */
    this.app = {
      settings: { ...DEFAULT_SETTINGS },
      shortcutProblem: "",
      notices: [],
      history: [],
    };
    this.nextTranscriptId = 1;
    /** The application in front before Ondrel, as previousApplication() answers it. */
    this.previous = null;
    /** confirmPaste's answer: an object, or a function of the timeout giving one or a promise of one. */
    this.pasteConfirmation = { fetched: true, clipboardRestored: true, restoreProblem: "" };
    /** When set, saveSettings answers {error: this} and saves nothing. */
    this.saveRefusal = null;
    /** When set, addTranscript answers {id, error: this}: the disk refused the history. */
    this.historyProblem = null;
    /** The states the page reported of its dictation, in order. */
    this.reported = [];
    /** The settings the page saved, in order, as it sent them. */
    this.savedSettings = [];
  }

  /** The application object's state() as the host answers it. */
  appState() {
    return structuredClone(this.app);
  }

  /** Presses or releases the dictation shortcut, or asks for a dictation from the tray, as the host signals it. */
  pressShortcut() {
    this.emit("shortcutPressed", [], APP_OBJECT_NAME);
  }
  releaseShortcut() {
    this.emit("shortcutReleased", [], APP_OBJECT_NAME);
  }
  requestToggle() {
    this.emit("dictationToggleRequested", [], APP_OBJECT_NAME);
  }

  /** Sends `changed` with the state as it is now. */
  announceChange() {
    this.emit("changed", [this.appState()], APP_OBJECT_NAME);
  }

  /** What the host staged at `path`, taken once, as the page's fetch of it gets it. */
  async fetchStaged(path) {
    const staged = this.staged.get(path);
    if (staged === undefined) throw new Error(`the host has nothing at ${path}`);
    this.staged.delete(path);
    return new Uint8Array(staged).buffer;
  }

  /**
   * Answers `Service.Method` (or "clipboard") with `answer`: a reply(), reject() or slotResult()
   * value, or a function of the request bytes returning one (or a promise of one). Unarranged
   * calls are rejected with "Service not found.", as the native library answers a service it does
   * not have.
   */
  serve(name, answer) {
    this.answers.set(name, answer);
    return this;
  }

  /**
   * Answers the calls of `name` with `answers` in turn, one each; the last one answers every later
   * call too. An answer is what serve() takes.
   */
  serveInTurn(name, ...answers) {
    let next = 0;
    return this.serve(name, (request) => {
      const answer = answers[Math.min(next++, answers.length - 1)];
      return typeof answer === "function" ? answer(request) : answer;
    });
  }

  /** Installs the transport and the staging area into `page` before it loads. */
  async attach(page, { legacyRuntime = true } = {}) {
    this.deliver = (json) =>
      page.evaluate((data) => window.qt.webChannelTransport.onmessage({ data }), json).catch(() => {});
    await page.exposeBinding("__ondrelFakeHostSend", (_source, message) => this.receive(message));
    this.takeStaged = async (token) => {
      const staged = await page.evaluate((which) => {
        const buffer = globalThis.qt?.ondrelStaging?.take(which);
        return buffer instanceof ArrayBuffer ? Array.from(new Uint8Array(buffer)) : null;
      }, token);
      return staged === null ? null : new Uint8Array(staged).buffer;
    };
    await page.route("**/staged/*", async (route) => {
      const path = new URL(route.request().url()).pathname.slice(1);
      try {
        await route.fulfill({ contentType: "application/octet-stream", body: Buffer.from(await this.fetchStaged(path)) });
      } catch {
        await route.fulfill({ status: 404 });
      }
    });
    if (legacyRuntime) await page.addInitScript(hideNewerBuiltins);
    await page.addInitScript(installTransport);
    await page.addInitScript({ content: STAGING_AREA_SCRIPT });
  }

  /** Forwards a call of the native library to the page, as the host does with its outgoing calls. */
  forwardHostCall(callId, service, method, request = new Uint8Array()) {
    this.emit("hostCall", [callId, service, method, this.payload(request)]);
  }

  /** Bytes as the host sends them: staged from the threshold up, else base64. */
  payload(data) {
    if (data.length < STAGING_THRESHOLD) return Buffer.from(data).toString("base64");
    const token = this.nextToken++;
    this.staged.set(stagedPath(token), new Uint8Array(data));
    return { token, byteLength: data.length };
  }

  /** The bytes of a payload the page sent; null when it names none or not as many as it says. */
  async bytesOf(payload, counter) {
    if (typeof payload === "string") return new Uint8Array(Buffer.from(payload, "base64"));
    if (!isStagedPayload(payload)) return null;
    this[counter] += 1;
    const buffer = await this.takeStaged(payload.token);
    return buffer !== null && buffer.byteLength === payload.byteLength ? new Uint8Array(buffer) : null;
  }

  /** Resolves once `predicate()` holds; checked after every message from the page. */
  until(predicate) {
    if (predicate()) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push({ predicate, resolve }));
  }

  receive(json) {
    const message = JSON.parse(json);
    switch (message.type) {
      case MessageType.init:
        this.respond(
          message.id,
          Object.fromEntries(
            Object.entries(OBJECTS)
              .filter(([name]) => name !== APP_OBJECT_NAME || this.publishesApp)
              .map(([name, { slots, signals }]) => [
                name,
                {
                  methods: slots.map((slot, index) => [slot, index]),
                  signals: signals.map((signal, index) => [signal, slots.length + index]),
                  properties: [],
                  enums: {},
                },
              ]),
          ),
        );
        break;
      case MessageType.connectToSignal:
        this.connectedSignals.add(`${message.object}.${message.signal}`);
        break;
      case MessageType.disconnectFromSignal:
        this.connectedSignals.delete(`${message.object}.${message.signal}`);
        break;
      case MessageType.invokeMethod: {
        // Qt's channel answers a call it could not make with a result that is no answer, and runs
        // nothing.
        const isApp = message.object === APP_OBJECT_NAME;
        const name = (isApp ? APP_SLOTS : HOST_SLOTS)[message.method] ?? message.method;
        const result = this.refused.has(name) ? null : isApp ? this.invokeAppMethod(name, message.args) : this.invokeMethod(name, message.args);
        // As the channel does, a finished result is the response at once, a pending one its
        // response when it finishes.
        if (typeof result?.then === "function") {
          result.then((data) => this.respond(message.id, data ?? null));
        } else {
          this.respond(message.id, result ?? null);
        }
        break;
      }
      case MessageType.idle:
        break;
      default:
        throw new Error(`unexpected channel message ${json}`);
    }
    this.checkWaiters();
  }

  checkWaiters() {
    this.waiters = this.waiters.filter((waiter) => !(waiter.predicate() && (waiter.resolve(), true)));
  }

  invokeMethod(name, args) {
    switch (name) {
      case "invoke": {
        const [service, method, payload] = args;
        if (typeof payload === "string") return this.answer(`${service}.${method}`, this.log(service, method, Buffer.from(payload, "base64")));
        return this.bytesOf(payload, "stagedRequests").then((request) => {
          if (request === null) return { rejected: UNREADABLE_REQUEST };
          return this.answer(`${service}.${method}`, this.log(service, method, request));
        });
      }
      case "setClipboardText": {
        const [text] = args;
        this.calls.push(`clipboard ${text}`);
        return this.answer("clipboard", text);
      }
      case "replyHostCall": {
        const [callId, payload] = args;
        this.bytesOf(payload, "stagedReplies").then((response) => {
          this.hostCallAnswers.set(callId, response === null ? reject(UNREADABLE_RESPONSE) : reply(response));
          this.checkWaiters();
        });
        return null;
      }
      case "rejectHostCall":
        this.hostCallAnswers.set(args[0], reject(args[1]));
        return null;
      case "pageReady":
        this.pageReady = true;
        return null;
      default:
        throw new Error(`the page called an unknown method ${name}`);
    }
  }

  /** Answers a slot of the application object as the host does. */
  invokeAppMethod(name, args) {
    switch (name) {
      case "state":
        return this.appState();
      case "saveSettings": {
        const [settings] = args;
        this.savedSettings.push(settings);
        const refusal = typeof this.saveRefusal === "function" ? this.saveRefusal(settings) : this.saveRefusal;
        if (refusal) return { error: refusal };
        Object.assign(this.app.settings, settings);
        this.announceChange();
        return { state: this.appState() };
      }
      case "addTranscript": {
        const [text, application] = args;
        this.calls.push(`app.addTranscript ${application}: ${text}`);
        const id = this.nextTranscriptId++;
        const time = FIRST_TRANSCRIPT_TIME + (id - 1) * 60_000;
        this.app.history.unshift({ id, time, text, application, outcome: "pending" });
        this.announceChange();
        return this.historyProblem ? { id, error: this.historyProblem } : { id };
      }
      case "setTranscriptOutcome": {
        const [id, outcome] = args;
        this.calls.push(`app.setTranscriptOutcome ${id} ${outcome}`);
        const entry = this.app.history.find((candidate) => candidate.id === id);
        if (!entry) return { error: "No transcript has that id." };
        entry.outcome = outcome;
        this.announceChange();
        return {};
      }
      case "previousApplication":
        this.calls.push("app.previousApplication");
        // As the host answers: an empty object when none is known.
        return this.previous ?? {};
      case "confirmPaste": {
        const [timeoutMs] = args;
        this.calls.push(`app.confirmPaste ${timeoutMs}`);
        return typeof this.pasteConfirmation === "function" ? this.pasteConfirmation(timeoutMs) : this.pasteConfirmation;
      }
      case "reportDictation":
        this.reported.push(args[0]);
        return {};
      default:
        throw new Error(`the page called an unknown method ${name} of ${APP_OBJECT_NAME}`);
    }
  }

  log(service, method, request) {
    this.calls.push(`${service}.${method} ${hex(request)}`.trimEnd());
    this.checkWaiters();
    return request;
  }

  /** The answer of a call as the test arranged it: the slot's result, or a promise of it. */
  answer(name, request) {
    const arranged = this.answers.get(name) ?? reject("Service not found.");
    const outcome = typeof arranged === "function" ? arranged(request) : arranged;
    if (typeof outcome?.then === "function") return outcome.then((later) => this.slotResultOf(later));
    return this.slotResultOf(outcome);
  }

  /** An outcome as the slot's result. */
  slotResultOf(outcome) {
    if ("result" in outcome) return outcome.result;
    if ("reply" in outcome) return { replied: this.payload(outcome.reply) };
    return { rejected: outcome.reject };
  }

  emit(signal, args, object = HOST_OBJECT_NAME) {
    const { slots, signals } = OBJECTS[object];
    const index = slots.length + signals.indexOf(signal);
    if (!this.connectedSignals.has(`${object}.${index}`)) return;
    this.send({ type: MessageType.signal, object, signal: index, args });
  }

  respond(id, data) {
    this.send({ type: MessageType.response, id, data });
  }

  /**
   * A transport for a QWebChannel in this process, as the engine's is in the page, with the
   * engine's staging area beside it on the global `qt`: messages each way are delivered later,
   * never from inside send().
   */
  inProcessTransport() {
    const transport = {
      onmessage: null,
      send: (message) => setImmediate(() => this.receive(message)),
    };
    this.deliver = async (json) => transport.onmessage({ data: json });
    globalThis.qt = { webChannelTransport: transport };
    new Function(STAGING_AREA_SCRIPT)();
    return transport;
  }

  send(message) {
    const json = JSON.stringify(message);
    this.outbox = this.outbox.then(() => this.deliver(json));
  }
}
