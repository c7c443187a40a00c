// A stand-in for the engine's host in page tests. It speaks the QWebChannel transport protocol with
// the page's own qwebchannel.js, publishes `ondrelHost` with the methods and signals of
// ui/BRIDGE.md, records every call the page makes, and answers each as the test arranged. What the
// page stages it takes out of the page as the engine does; answers and forwarded requests of
// STAGING_THRESHOLD bytes or more it stages for the page to fetch from answers/<call id> and
// host-calls/<host call id>.
const MessageType = { signal: 1, init: 3, idle: 4, invokeMethod: 6, connectToSignal: 7, disconnectFromSignal: 8, response: 10 };

/** A slot's result when it took the call and answers it later with a signal. */
const ACCEPTED = { accepted: true };

const METHODS = ["invoke", "invokeStaged", "setClipboardText", "replyHostCall", "replyHostCallStaged", "rejectHostCall", "pageReady"];
const SIGNALS = ["replied", "rejected", "hostCall", "repliedStaged", "hostCallStaged"];

/** Payloads of this many bytes or more are staged, as the engine's host does. */
export const STAGING_THRESHOLD = 64 * 1024;

/** Bytes as lower-case hex, the form the call log uses. */
export const hex = (bytes) => Buffer.from(bytes).toString("hex");
/** Hex (spaces allowed) as bytes. */
export const bytes = (text) => new Uint8Array(Buffer.from(text.replace(/\s+/g, ""), "hex"));

/** An answer a test gives to a call: reply bytes or a rejection text. */
export const reply = (data = new Uint8Array()) => ({ reply: data });
export const reject = (text) => ({ reject: text });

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
    /** Slots the channel does not run, as when a call's arguments match no slot of the host's. */
    this.refused = new Set();
    /** Takes what the page staged ("request" or "reply", an id) out of it: an ArrayBuffer or null. */
    this.takeStaged = async (kind, id) => globalThis.ondrelTakeStaged?.(kind, id) ?? null;
  }

  /** What the host staged at `path`, taken once, as the page's fetch of it gets it. */
  async fetchStaged(path) {
    const bytes = this.staged.get(path);
    if (bytes === undefined) throw new Error(`the host has nothing at ${path}`);
    this.staged.delete(path);
    return new Uint8Array(bytes).buffer;
  }

  /**
   * Answers `Service.Method` (or "clipboard") with `answer`: a reply()/reject() value, or a function
   * of the request bytes returning one (or a promise of one). Unarranged calls are rejected with
   * "Service not found.", as the native library answers a service it does not have.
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

  /** Installs the transport into `page` before it loads. */
  async attach(page, { legacyRuntime = true } = {}) {
    this.deliver = (json) =>
      page.evaluate((data) => window.qt.webChannelTransport.onmessage({ data }), json).catch(() => {});
    await page.exposeBinding("__ondrelFakeHostSend", (_source, message) => this.receive(message));
    this.takeStaged = async (kind, id) => {
      const staged = await page.evaluate(([what, which]) => {
        const buffer = globalThis.ondrelTakeStaged?.(what, which);
        return buffer instanceof ArrayBuffer ? Array.from(new Uint8Array(buffer)) : null;
      }, [kind, id]);
      return staged === null ? null : new Uint8Array(staged).buffer;
    };
    const serveStaged = async (route) => {
      const path = new URL(route.request().url()).pathname.slice(1);
      try {
        await route.fulfill({ contentType: "application/octet-stream", body: Buffer.from(await this.fetchStaged(path)) });
      } catch {
        await route.fulfill({ status: 404 });
      }
    };
    await page.route("**/answers/*", serveStaged);
    await page.route("**/host-calls/*", serveStaged);
    if (legacyRuntime) await page.addInitScript(hideNewerBuiltins);
    await page.addInitScript(installTransport);
  }

  /** Forwards a call of the native library to the page, as the host does with its outgoing calls. */
  forwardHostCall(callId, service, method, request = new Uint8Array()) {
    if (request.length >= STAGING_THRESHOLD) {
      this.staged.set(`host-calls/${callId}`, new Uint8Array(request));
      this.emit("hostCallStaged", [callId, service, method, request.length]);
    } else {
      this.emit("hostCall", [callId, service, method, Buffer.from(request).toString("base64")]);
    }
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
        this.respond(message.id, {
          ondrelHost: {
            methods: METHODS.map((name, index) => [name, index]),
            signals: SIGNALS.map((name, index) => [name, METHODS.length + index]),
            properties: [],
            enums: {},
          },
        });
        break;
      case MessageType.connectToSignal:
        this.connectedSignals.add(message.signal);
        break;
      case MessageType.disconnectFromSignal:
        this.connectedSignals.delete(message.signal);
        break;
      case MessageType.invokeMethod: {
        // Qt's channel answers a call it could not make with an empty array, and runs nothing.
        const result = this.refused.has(message.method) ? [] : this.invokeMethod(message.method, message.args) ?? null;
        // As the channel does, the response (the slot's result) follows whatever the method
        // emitted while it ran.
        if (message.id !== undefined) this.respond(message.id, result);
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
        const [callId, service, method, payload] = args;
        const request = Buffer.from(payload, "base64");
        this.calls.push(`${service}.${method} ${hex(request)}`.trimEnd());
        return this.answer(callId, `${service}.${method}`, request);
      }
      case "invokeStaged": {
        const [callId, service, method, byteLength] = args;
        this.stagedRequests += 1;
        this.takeStaged("request", callId).then((buffer) => {
          const request = Buffer.from(buffer ?? new ArrayBuffer(0));
          this.calls.push(`${service}.${method} ${hex(request)}`.trimEnd());
          this.checkWaiters();
          if (buffer === null || request.length !== byteLength) {
            this.emit("rejected", [callId, "Failed to parse RPC request."]);
          } else {
            this.emitAnswer(callId, this.answer(callId, `${service}.${method}`, request));
          }
        });
        return ACCEPTED;
      }
      case "setClipboardText": {
        const [callId, text] = args;
        this.calls.push(`clipboard ${text}`);
        return this.answer(callId, "clipboard", text);
      }
      case "replyHostCall":
        this.hostCallAnswers.set(args[0], reply(new Uint8Array(Buffer.from(args[1], "base64"))));
        break;
      case "replyHostCallStaged": {
        const [callId, byteLength] = args;
        this.stagedReplies += 1;
        this.takeStaged("reply", callId).then((buffer) => {
          const response = new Uint8Array(buffer ?? new ArrayBuffer(0));
          const whole = buffer !== null && response.length === byteLength;
          this.hostCallAnswers.set(callId, whole ? reply(response) : reject("Failed to parse RPC response."));
          this.checkWaiters();
        });
        break;
      }
      case "rejectHostCall":
        this.hostCallAnswers.set(args[0], reject(args[1]));
        break;
      case "pageReady":
        this.pageReady = true;
        break;
      default:
        throw new Error(`the page called an unknown method ${name}`);
    }
  }

  /**
   * Answers a call as the engine's host does: an answer arranged as a value (or a function giving
   * one) is the slot's result, {kind: payload}; one that comes later (a promise) is a signal, and
   * the slot's result is {accepted: true}.
   */
  answer(callId, name, request) {
    const arranged = this.answers.get(name) ?? reject("Service not found.");
    const outcome = typeof arranged === "function" ? arranged(request) : arranged;
    if (typeof outcome?.then === "function") {
      outcome.then((later) => this.emitAnswer(callId, this.slotResult(callId, later)));
      return ACCEPTED;
    }
    return this.slotResult(callId, outcome);
  }

  /** An outcome as a slot's result; an answer from the staging threshold up is staged. */
  slotResult(callId, outcome) {
    if ("reply" in outcome && outcome.reply.length >= STAGING_THRESHOLD) {
      this.staged.set(`answers/${callId}`, new Uint8Array(outcome.reply));
      return { repliedStaged: outcome.reply.length };
    }
    if ("reply" in outcome) return { replied: Buffer.from(outcome.reply).toString("base64") };
    return { rejected: outcome.reject };
  }

  /** A slot's result (or a promise of one) as the signal of its kind. */
  async emitAnswer(callId, result) {
    const given = await result;
    if (given === ACCEPTED) return;
    const [[kind, payload]] = Object.entries(given);
    this.emit(kind, [callId, payload]);
  }

  emit(signal, args) {
    const index = METHODS.length + SIGNALS.indexOf(signal);
    if (!this.connectedSignals.has(index)) return;
    this.send({ type: MessageType.signal, object: "ondrelHost", signal: index, args });
  }

  respond(id, data) {
    this.send({ type: MessageType.response, id, data });
  }

  /**
   * A transport for a QWebChannel in this process, as the engine's is in the page: messages each
   * way are delivered later, never from inside send().
   */
  inProcessTransport() {
    const transport = {
      onmessage: null,
      send: (message) => setImmediate(() => this.receive(message)),
    };
    this.deliver = async (json) => transport.onmessage({ data: json });
    return transport;
  }

  send(message) {
    const json = JSON.stringify(message);
    this.outbox = this.outbox.then(() => this.deliver(json));
  }
}
