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
import { CallRejected, rejectionText } from "./rejection.js";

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

/** A slot of the host object: its arguments, then the callback that gets the slot's result. */
type Slot<Args extends unknown[]> = (...args: [...Args, (result: unknown) => void]) => void;

/**
 * A signal of the host object. Its arguments are whatever JSON the host sent: the page checks
 * each before it relies on its type; a call id that is no number matches no call.
 */
interface Signal<Args extends unknown[]> {
  connect(handler: (...args: Args) => void): void;
}

/**
 * The host's object as the channel's client builds it from the host's description. A host that
 * does not stage has none of the staged members.
 */
export interface HostObject {
  invoke: Slot<[callId: number, service: string, method: string, requestBase64: string]>;
  invokeStaged?: Slot<[callId: number, service: string, method: string, byteLength: number]>;
  setClipboardText: Slot<[callId: number, text: string]>;
  replyHostCall: Slot<[callId: unknown, responseBase64: string]>;
  replyHostCallStaged?: Slot<[callId: unknown, byteLength: number]>;
  rejectHostCall: Slot<[callId: unknown, error: string]>;
  pageReady: Slot<[]>;
  replied: Signal<[callId: unknown, responseBase64: unknown]>;
  repliedStaged?: Signal<[callId: unknown, byteLength: unknown]>;
  rejected: Signal<[callId: unknown, error: unknown]>;
  hostCall: Signal<[callId: unknown, service: unknown, method: unknown, requestBase64: unknown]>;
  hostCallStaged?: Signal<[callId: unknown, service: unknown, method: unknown, byteLength: unknown]>;
}

/** Gets the bytes the host staged at a path of the page's origin. */
export type FetchStaged = (path: string) => Promise<ArrayBuffer>;

/** How a HostBridge reaches what the host staged; the page's own origin serves it by default. */
export interface HostBridgeOptions {
  fetchStaged?: FetchStaged;
}

/**
 * Serves one method of the page for forwarded calls: resolves with the response bytes (nothing
 * for none), or throws; a thrown CallRejected passes its text on unchanged.
 */
export type HostCallHandler = (
  request: Uint8Array,
) => Bytes | undefined | Promise<Bytes | undefined>;

/** Bytes the page sends, in a buffer of its own that the host can take when they are staged. */
export type Bytes = Uint8Array<ArrayBuffer>;

/** A call of the page's waiting for its answer. */
interface PendingCall {
  resolve(response: Uint8Array): void;
  reject(error: CallRejected): void;
}

/**
 * Fetches bytes the host staged at `path` of the page's origin ("answers/<call id>" or
 * "host-calls/<host call id>"), as an ArrayBuffer. An XMLHttpRequest, not fetch(): the engine's
 * Chromium lets fetch() load http(s) only, not the page's own scheme.
 */
export function fetchStagedBytes(path: string): Promise<ArrayBuffer> {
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

const ignoreSlotResult = () => {};

/**
 * The connected host. One per page; every method may be called at any time after `connectToHost`
 * resolved. Answers for ids the page is not waiting for (unknown or answered already) are ignored.
 */
export class HostBridge {
  readonly host: HostObject;
  /** Whether the host takes and sends large payloads raw. */
  readonly canStage: boolean;
  /** The page's calls waiting for their answers, by call id. */
  readonly pending = new Map<unknown, PendingCall>();
  /** Staged requests by call id, until the host takes them or the call is answered. */
  readonly staged = new Map<unknown, Bytes>();
  /** Staged answers to forwarded calls by host call id, until the host takes them. */
  readonly stagedReplies = new Map<unknown, Bytes>();
  private readonly handlers = new Map<string, HostCallHandler>();
  private readonly fetchStaged: FetchStaged;
  private nextCallId = 1;

  constructor(hostObject: HostObject, { fetchStaged = fetchStagedBytes }: HostBridgeOptions = {}) {
    this.host = hostObject;
    this.fetchStaged = fetchStaged;
    const { invokeStaged, replyHostCallStaged, repliedStaged, hostCallStaged } = hostObject;
    this.canStage =
      typeof invokeStaged === "function" &&
      typeof replyHostCallStaged === "function" &&
      repliedStaged !== undefined &&
      hostCallStaged !== undefined;
    hostObject.replied.connect((callId, payload) => this.onReplied(callId, payload));
    hostObject.rejected.connect((callId, text) => this.onRejected(callId, text));
    if (this.canStage && repliedStaged !== undefined && hostCallStaged !== undefined) {
      repliedStaged.connect((callId, byteLength) => this.onRepliedStaged(callId, byteLength));
      hostCallStaged.connect((callId, service, method, byteLength) =>
        this.answerHostCall(callId, service, method, () => this.readStaged(`host-calls/${callId}`, byteLength)),
      );
      Object.defineProperty(globalThis, TAKE_STAGED, {
        value: (kind: unknown, id: unknown) => this.takeStaged(kind === "reply" ? this.stagedReplies : this.staged, id),
        configurable: true,
      });
    }
    hostObject.hostCall.connect((callId, service, method, payload) =>
      this.answerHostCall(callId, service, method, () => decodeBase64(String(payload ?? ""))),
    );
  }

  /** Calls `service.method` with request bytes; resolves with the response bytes. */
  invoke(service: string, method: string, requestBytes: Bytes): Promise<Uint8Array> {
    const invokeStaged = this.host.invokeStaged;
    if (this.canStage && invokeStaged !== undefined && requestBytes.length >= STAGING_THRESHOLD) {
      return this.call((callId, slotAnswer) => {
        this.staged.set(callId, requestBytes);
        invokeStaged.call(this.host, callId, service, method, requestBytes.length, slotAnswer);
      });
    }
    return this.call((callId, slotAnswer) =>
      this.host.invoke(callId, service, method, encodeBase64(requestBytes), slotAnswer),
    );
  }

  /** Puts text on the system clipboard through the host. */
  async setClipboardText(text: string): Promise<void> {
    await this.call((callId, slotAnswer) => this.host.setClipboardText(callId, text, slotAnswer));
  }

  /** Serves calls the native library sends to the page for `service.method` with `handler`. */
  handle(service: string, method: string, handler: HostCallHandler): void {
    this.handlers.set(`${service}.${method}`, handler);
  }

  /** Tells the host the page has registered its handlers and takes forwarded calls from now on. */
  announceReady(): void {
    this.host.pageReady(ignoreSlotResult);
  }

  /**
   * Makes a call: `send(callId, slotAnswer)` calls the host's slot with `slotAnswer` as its result
   * callback. The answer is the slot's result when the host gives it at once, else a signal.
   */
  call(send: (callId: number, slotAnswer: (result: unknown) => void) => void): Promise<Uint8Array> {
    const callId = this.nextCallId++;
    const answer = new Promise<Uint8Array>((resolve, reject) => this.pending.set(callId, { resolve, reject }));
    // Registered before sending: the host may answer from inside the call.
    try {
      send(callId, (result) => this.onSlotResult(callId, result));
    } catch (error) {
      this.onRejected(callId, `The call could not be sent to the host: ${rejectionText(error)}`);
    }
    return answer;
  }

  private onSlotResult(callId: number, result: unknown): void {
    const answer = result !== null && typeof result === "object" && !Array.isArray(result) ? result : {};
    if ("replied" in answer) this.onReplied(callId, answer.replied);
    else if ("repliedStaged" in answer) this.onRepliedStaged(callId, answer.repliedStaged);
    else if ("rejected" in answer) this.onRejected(callId, answer.rejected);
    else if (!("accepted" in answer && answer.accepted === true)) this.onRejected(callId, CALL_NOT_TAKEN);
    // Else the host took the call and answers it later with a signal.
  }

  private onReplied(callId: unknown, payload: unknown): void {
    this.settle(callId, (call) => this.resolveWithBase64(call, payload));
  }

  private onRepliedStaged(callId: unknown, byteLength: unknown): void {
    this.settle(callId, (call) => this.fetchAnswer(call, callId, byteLength));
  }

  private onRejected(callId: unknown, text: unknown): void {
    this.settle(callId, (call) => call.reject(new CallRejected(String(text ?? ""))));
  }

  private settle(callId: unknown, settleCall: (call: PendingCall) => void): void {
    const call = this.pending.get(callId);
    if (!call) return;
    this.pending.delete(callId);
    this.staged.delete(callId);
    settleCall(call);
  }

  /** The bytes staged in `table` under `id` as an ArrayBuffer of exactly them, taken once; else null. */
  private takeStaged(table: Map<unknown, Bytes>, id: unknown): ArrayBuffer | null {
    const bytes = table.get(id);
    if (bytes === undefined) return null;
    table.delete(id);
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
    return whole ? bytes.buffer : bytes.slice().buffer;
  }

  private resolveWithBase64(call: PendingCall, payload: unknown): void {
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
  private async readStaged(path: string, byteLength: unknown): Promise<Uint8Array> {
    let bytes;
    try {
      bytes = new Uint8Array(await this.fetchStaged(path));
    } catch (error) {
      throw new Error(`${rejectionText(error)}.`);
    }
    if (bytes.length !== byteLength) throw new Error(`${bytes.length} bytes of ${byteLength} arrived.`);
    return bytes;
  }

  private async fetchAnswer(call: PendingCall, callId: unknown, byteLength: unknown): Promise<void> {
    try {
      call.resolve(await this.readStaged(`answers/${callId}`, byteLength));
    } catch (error) {
      call.reject(new CallRejected(`The host's answer could not be read: ${rejectionText(error)}`));
    }
  }

  /** Answers a forwarded call; `readRequest()` gives its request bytes (or throws, or rejects). */
  private async answerHostCall(
    callId: unknown,
    service: unknown,
    method: unknown,
    readRequest: () => Uint8Array | Promise<Uint8Array>,
  ): Promise<void> {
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
      this.host.rejectHostCall(callId, `The host's request could not be read: ${rejectionText(error)}`, ignoreSlotResult);
      return;
    }
    let response;
    try {
      response = (await handler(request)) ?? new Uint8Array();
    } catch (error) {
      this.host.rejectHostCall(callId, rejectionText(error), ignoreSlotResult);
      return;
    }
    const replyHostCallStaged = this.host.replyHostCallStaged;
    if (this.canStage && replyHostCallStaged !== undefined && response.length >= STAGING_THRESHOLD) {
      this.stagedReplies.set(callId, response);
      replyHostCallStaged.call(this.host, callId, response.length, ignoreSlotResult);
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
export function connectToHost(
  transport: QWebChannelTransport | undefined = globalThis.qt?.webChannelTransport,
  options: HostBridgeOptions = {},
): Promise<HostBridge> {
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
      // The channel's client builds the object from the host's own description of its members.
      resolve(new HostBridge(hostObject as HostObject, options));
    });
  });
}
