// The page's end of the bridge to the host (see ui/BRIDGE.md): one object, `ondrelHost`, published
// over a QWebChannel. Calls carry a call id the page chooses; the host answers each once: as the
// result of the slot that took the call when it answers at once (the channel's response, one
// message fewer than a signal after it), else with a `replied`, `repliedStaged` or `rejected`
// signal, the slot's result then being `{accepted: true}`. Any other result means the channel never
// ran the slot (it takes no call of that shape), and the call fails at once. The host forwards the native library's outgoing calls with `hostCall`, which the page
// answers with `replyHostCall` or `rejectHostCall`. Bytes cross as base64, except large ones: what
// the page sends of STAGING_THRESHOLD bytes or more is staged in the page for the host to take raw
// (`invokeStaged`, `replyHostCallStaged`), and what the host sends of that size waits in the host
// for the page to fetch raw (`repliedStaged`, `hostCallStaged`).
import { QWebChannel } from "qwebchannel";
import { decodeBase64, encodeBase64 } from "./base64.js";

/** Name under which the host publishes its object on the channel. */
export const HOST_OBJECT_NAME = "ondrelHost";

/** Payloads of this many bytes or more are staged rather than sent as base64, where the host can. */
export const STAGING_THRESHOLD = 64 * 1024;

/** The text a call fails with when its answer cannot be read (not base64, or not the response). */
export const UNREADABLE_RESPONSE = "Failed to parse RPC response.";

/** The text a call fails with when the host never took it, so that no answer will come. */
export const CALL_NOT_TAKEN = "The host did not take the call: it offers no call of this shape.";

/**
 * The global function through which the host takes staged bytes out of the page:
 * `ondrelTakeStaged("request", callId)` or `ondrelTakeStaged("reply", hostCallId)`.
 */
export const TAKE_STAGED = "ondrelTakeStaged";

/**
 * Fetches bytes the host staged at `path` of the page's origin ("answers/<call id>" or
 * "host-calls/<host call id>"), as an ArrayBuffer. An XMLHttpRequest, not fetch(): the engine's
 * Chromium lets fetch() load http(s) only, not the page's own scheme.
 */
export function fetchStagedBytes(path) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    const missing = () => reject(new Error(`the host has nothing at ${path}`));
    request.open("GET", path);
    request.responseType = "arraybuffer";
    request.onload = () => (request.status === 200 ? resolve(request.response) : missing());
    request.onerror = missing;
    request.send();
  });
}

/** A call the host (or the native library behind it) answered with a rejection text. */
export class CallRejected extends Error {
  constructor(text) {
    super(text);
    this.name = "CallRejected";
    /** The rejection text exactly as the host gave it. */
    this.text = text;
  }
}

const ignoreSlotResult = () => {};

/**
 * The connected host. One per page; every method may be called at any time after `connectToHost`
 * resolved. Answers for ids the page is not waiting for (unknown or answered already) are ignored.
 */
export class HostBridge {
  /** `fetchStaged(path)` gets bytes the host staged; the page's own origin serves them. */
  constructor(hostObject, { fetchStaged = fetchStagedBytes } = {}) {
    this.host = hostObject;
    this.nextCallId = 1;
    this.pending = new Map();
    this.handlers = new Map();
    /** Staged requests by call id, until the host takes them or the call is answered. */
    this.staged = new Map();
    /** Staged answers to forwarded calls by host call id, until the host takes them. */
    this.stagedReplies = new Map();
    this.canStage =
      typeof hostObject.invokeStaged === "function" &&
      typeof hostObject.replyHostCallStaged === "function" &&
      hostObject.repliedStaged !== undefined &&
      hostObject.hostCallStaged !== undefined;
    this.fetchStaged = fetchStaged;
    hostObject.replied.connect((callId, payload) => this.onReplied(callId, payload));
    hostObject.rejected.connect((callId, text) => this.onRejected(callId, text));
    if (this.canStage) {
      hostObject.repliedStaged.connect((callId, byteLength) => this.onRepliedStaged(callId, byteLength));
      hostObject.hostCallStaged.connect((callId, service, method, byteLength) =>
        this.answerHostCall(callId, service, method, () => this.readStaged(`host-calls/${callId}`, byteLength)),
      );
      Object.defineProperty(globalThis, TAKE_STAGED, {
        value: (kind, id) => this.takeStaged(kind === "reply" ? this.stagedReplies : this.staged, id),
        configurable: true,
      });
    }
    hostObject.hostCall.connect((callId, service, method, payload) =>
      this.answerHostCall(callId, service, method, () => decodeBase64(String(payload ?? ""))),
    );
  }

  /** Calls `service.method` with request bytes; resolves with the response bytes. */
  invoke(service, method, requestBytes) {
    if (this.canStage && requestBytes.length >= STAGING_THRESHOLD) {
      return this.call((callId, slotAnswer) => {
        this.staged.set(callId, requestBytes);
        this.host.invokeStaged(callId, service, method, requestBytes.length, slotAnswer);
      });
    }
    return this.call((callId, slotAnswer) =>
      this.host.invoke(callId, service, method, encodeBase64(requestBytes), slotAnswer),
    );
  }

  /** Puts text on the system clipboard through the host. */
  async setClipboardText(text) {
    await this.call((callId, slotAnswer) => this.host.setClipboardText(callId, text, slotAnswer));
  }

  /**
   * Serves calls the native library sends to the page: `handler(requestBytes)` returns (or resolves
   * with) the response bytes, or throws; a thrown CallRejected passes its text on unchanged.
   */
  handle(service, method, handler) {
    this.handlers.set(`${service}.${method}`, handler);
  }

  /** Tells the host the page has registered its handlers and takes forwarded calls from now on. */
  announceReady() {
    this.host.pageReady(ignoreSlotResult);
  }

  /**
   * Makes a call: `send(callId, slotAnswer)` calls the host's slot with `slotAnswer` as its result
   * callback. The answer is the slot's result when the host gives it at once, else a signal.
   */
  call(send) {
    const callId = this.nextCallId++;
    const answer = new Promise((resolve, reject) => this.pending.set(callId, { resolve, reject }));
    // Registered before sending: the host may answer from inside the call.
    try {
      send(callId, (result) => this.onSlotResult(callId, result));
    } catch (error) {
      this.onRejected(callId, `The call could not be sent to the host: ${error?.message ?? error}`);
    }
    return answer;
  }

  onSlotResult(callId, result) {
    const answer = result !== null && typeof result === "object" && !Array.isArray(result) ? result : {};
    if ("replied" in answer) this.onReplied(callId, answer.replied);
    else if ("repliedStaged" in answer) this.onRepliedStaged(callId, answer.repliedStaged);
    else if ("rejected" in answer) this.onRejected(callId, answer.rejected);
    else if (answer.accepted !== true) this.onRejected(callId, CALL_NOT_TAKEN);
    // Else the host took the call and answers it later with a signal.
  }

  onReplied(callId, payload) {
    this.settle(callId, (call) => this.resolveWithBase64(call, payload));
  }

  onRepliedStaged(callId, byteLength) {
    this.settle(callId, (call) => this.fetchAnswer(call, callId, byteLength));
  }

  onRejected(callId, text) {
    this.settle(callId, (call) => call.reject(new CallRejected(String(text ?? ""))));
  }

  settle(callId, settleCall) {
    const call = this.pending.get(callId);
    if (!call) return;
    this.pending.delete(callId);
    this.staged.delete(callId);
    settleCall(call);
  }

  /** The bytes staged in `table` under `id` as an ArrayBuffer of exactly them, taken once; else null. */
  takeStaged(table, id) {
    const bytes = table.get(id);
    if (bytes === undefined) return null;
    table.delete(id);
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
    return whole ? bytes.buffer : bytes.slice().buffer;
  }

  resolveWithBase64(call, payload) {
    let bytes;
    try {
      bytes = decodeBase64(String(payload ?? ""));
    } catch {
      call.reject(new CallRejected(UNREADABLE_RESPONSE));
      return;
    }
    call.resolve(bytes);
  }

  /** Bytes the host staged at `path`, which must be `byteLength` long; throws with why not. */
  async readStaged(path, byteLength) {
    let bytes;
    try {
      bytes = new Uint8Array(await this.fetchStaged(path));
    } catch (error) {
      throw new Error(`${error?.message ?? error}.`);
    }
    if (bytes.length !== byteLength) throw new Error(`${bytes.length} bytes of ${byteLength} arrived.`);
    return bytes;
  }

  async fetchAnswer(call, callId, byteLength) {
    try {
      call.resolve(await this.readStaged(`answers/${callId}`, byteLength));
    } catch (error) {
      call.reject(new CallRejected(`The host's answer could not be read: ${error.message}`));
    }
  }

  /** Answers a forwarded call; `readRequest()` gives its request bytes (or throws, or rejects). */
  async answerHostCall(callId, service, method, readRequest) {
    const handler = this.handlers.get(`${service}.${method}`);
    if (!handler) {
      const known = [...this.handlers.keys()].some((key) => key.startsWith(`${service}.`));
      this.host.rejectHostCall(callId, known ? "Method not found." : "Service not found.", ignoreSlotResult);
      return;
    }
    let request;
    try {
      request = await readRequest();
    } catch (error) {
      this.host.rejectHostCall(callId, `The host's request could not be read: ${error.message}`, ignoreSlotResult);
      return;
    }
    let response;
    try {
      response = (await handler(request)) ?? new Uint8Array();
    } catch (error) {
      const text = error instanceof CallRejected ? error.text : String(error?.message ?? error);
      this.host.rejectHostCall(callId, text, ignoreSlotResult);
      return;
    }
    if (this.canStage && response.length >= STAGING_THRESHOLD) {
      this.stagedReplies.set(callId, response);
      this.host.replyHostCallStaged(callId, response.length, ignoreSlotResult);
    } else {
      this.host.replyHostCall(callId, encodeBase64(response), ignoreSlotResult);
    }
  }
}

/** Why the page could not reach the host. */
export class HostUnavailable extends Error {}

/**
 * Connects to the host through the engine's channel transport (`qt.webChannelTransport`, present
 * from the page's first script on when the host installed its channel).
 */
export function connectToHost(transport = globalThis.qt?.webChannelTransport, options = {}) {
  return new Promise((resolve, reject) => {
    if (!transport) {
      reject(new HostUnavailable("This page runs inside Ondrel only: no host channel was found."));
      return;
    }
    new QWebChannel(transport, (channel) => {
      const hostObject = channel.objects[HOST_OBJECT_NAME];
      if (!hostObject) {
        reject(new HostUnavailable(`The host did not publish "${HOST_OBJECT_NAME}".`));
        return;
      }
      resolve(new HostBridge(hostObject, options));
    });
  });
}
