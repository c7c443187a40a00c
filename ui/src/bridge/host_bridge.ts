// The page's end of the bridge to the host (see ui/BRIDGE.md and protocol.ts): one object,
// `ondrelHost`, published over a QWebChannel. Each call is one slot invocation whose result is its
// one answer: the host's slots return futures that the channel answers when they finish, so a call
// resolves or rejects its own promise exactly once, and a result that is no answer means the
// channel never ran the slot. The host forwards the native library's outgoing calls with
// `hostCall`, which the page answers with `replyHostCall` or `rejectHostCall`. Bytes cross as
// base64, except large ones: what the page sends of STAGING_THRESHOLD bytes or more waits in the
// host's staging area in the page for the host to take raw, and what the host sends of that size
// waits in the host for the page to fetch raw.
import { QWebChannel } from "qwebchannel";
import type { AppObject } from "./app_client.js";
import { APP_OBJECT_NAME } from "./app_protocol.js";
import { decodeBase64, encodeBase64 } from "./base64.js";
import {
  CALL_NOT_TAKEN,
  HOST_OBJECT_NAME,
  STAGING_THRESHOLD,
  UNREADABLE_RESPONSE,
  isStagedPayload,
  pageStaging,
  readAnswer,
  stagedPath,
  type Payload,
  type PageStaging,
} from "./protocol.js";
import { CallRejected, rejectionText } from "./rejection.js";

/** A slot of the host object: its arguments, then the callback that gets the slot's result. */
type Slot<Args extends unknown[]> = (...args: [...Args, (result: unknown) => void]) => void;

/**
 * A signal of the host object. Its arguments are whatever JSON the host sent: the page checks
 * each before it relies on its type.
 */
interface Signal<Args extends unknown[]> {
  connect(handler: (...args: Args) => void): void;
}

/** The host's object as the channel's client builds it from the host's description. */
export interface HostObject {
  invoke: Slot<[service: string, method: string, request: Payload]>;
  setClipboardText: Slot<[text: string]>;
  replyHostCall: Slot<[callId: unknown, response: Payload]>;
  rejectHostCall: Slot<[callId: unknown, error: string]>;
  pageReady: Slot<[]>;
  hostCall: Signal<[callId: unknown, service: unknown, method: unknown, request: unknown]>;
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
export type HostCallHandler = (request: Uint8Array) => Bytes | undefined | Promise<Bytes | undefined>;

/** Bytes the page sends, in a buffer of its own that the host can take when they are staged. */
export type Bytes = Uint8Array<ArrayBuffer>;

/**
 * Fetches bytes the host staged at `path` of the page's origin, as an ArrayBuffer. An
 * XMLHttpRequest, not fetch(): the engine's Chromium lets fetch() load http(s) only, not the page's
 * own scheme.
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

/** The connected host. One per channel client; every method may be called at any time. */
export class HostBridge {
  readonly host: HostObject;
  /** The host's staging area in the page, when it offers one; without it everything is base64. */
  readonly staging: PageStaging | undefined;
  private readonly handlers = new Map<string, HostCallHandler>();
  private readonly fetchStaged: FetchStaged;

  constructor(hostObject: HostObject, { fetchStaged = fetchStagedBytes }: HostBridgeOptions = {}) {
    this.host = hostObject;
    this.fetchStaged = fetchStaged;
    this.staging = pageStaging();
    hostObject.hostCall.connect((callId, service, method, request) =>
      this.answerHostCall(callId, service, method, request),
    );
  }

  /** Calls `service.method` with request bytes; resolves with the response bytes. */
  invoke(service: string, method: string, requestBytes: Bytes): Promise<Uint8Array> {
    const { payload, token } = this.send(requestBytes);
    const answer = this.call((answered) => this.host.invoke(service, method, payload, answered));
    // The host has taken the staged request by now, or never will.
    if (token !== undefined) answer.finally(() => this.staging?.drop(token)).catch(ignoreSlotResult);
    return answer;
  }

  /** Puts text on the system clipboard through the host. */
  async setClipboardText(text: string): Promise<void> {
    await this.call((answered) => this.host.setClipboardText(text, answered));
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
   * Makes a call: `send(answered)` calls a slot of the host with `answered` as its result
   * callback. The slot's result is the call's one answer.
   */
  call(send: (answered: (result: unknown) => void) => void): Promise<Uint8Array> {
    return new Promise<unknown>((resolve, reject) => {
      try {
        send(resolve);
      } catch (error) {
        reject(new CallRejected(`The call could not be sent to the host: ${rejectionText(error)}`));
      }
    }).then((result) => {
      const answer = readAnswer(result);
      if (answer.kind === "rejected") throw new CallRejected(answer.text);
      if (answer.kind === "not taken") throw new CallRejected(CALL_NOT_TAKEN);
      return this.receive(answer.payload, "answer").catch((error: unknown) => {
        throw new CallRejected(rejectionText(error));
      });
    });
  }

  /** Bytes as the page sends them: staged from the threshold up where the host stages, else base64. */
  private send(bytes: Bytes): { payload: Payload; token?: number } {
    if (this.staging !== undefined && bytes.length >= STAGING_THRESHOLD) {
      const token = this.staging.put(bytes);
      return { payload: { token, byteLength: bytes.length }, token };
    }
    return { payload: encodeBase64(bytes) };
  }

  /** The bytes of a payload the host sent; throws with the words to fail with. */
  private async receive(payload: Payload, what: "answer" | "request"): Promise<Uint8Array> {
    if (typeof payload === "string") {
      try {
        return decodeBase64(payload);
      } catch {
        throw new Error(what === "answer" ? UNREADABLE_RESPONSE : `The host's request could not be read: it is not base64.`);
      }
    }
    const unreadable = `The host's ${what} could not be read`;
    let bytes;
    try {
      bytes = new Uint8Array(await this.fetchStaged(stagedPath(payload.token)));
    } catch (error) {
      throw new Error(`${unreadable}: ${rejectionText(error)}.`);
    }
    if (bytes.length !== payload.byteLength) {
      throw new Error(`${unreadable}: ${bytes.length} bytes of ${payload.byteLength} arrived.`);
    }
    return bytes;
  }

  /** Answers a forwarded call exactly once. */
  private async answerHostCall(callId: unknown, service: unknown, method: unknown, request: unknown): Promise<void> {
    const reject = (text: string) => this.host.rejectHostCall(callId, text, ignoreSlotResult);
    const handler = this.handlers.get(`${service}.${method}`);
    if (!handler) {
      const known = [...this.handlers.keys()].some((key) => key.startsWith(`${service}.`));
      reject(known ? "Method not found." : "Service not found.");
      return;
    }
    if (typeof request !== "string" && !isStagedPayload(request)) {
      reject("The host's request could not be read: it is neither base64 nor staged.");
      return;
    }
    let response;
    try {
      response = (await handler(await this.receive(request, "request"))) ?? new Uint8Array();
    } catch (error) {
      reject(rejectionText(error));
      return;
    }
    // The host takes a staged answer out of the staging area, or drops it there.
    this.host.replyHostCall(callId, this.send(response).payload, ignoreSlotResult);
  }
}

/** Why the page could not reach the host. */
export class HostUnavailable extends Error {}

/** The host's objects on a connected channel: the bridge, and the application object when published. */
export interface HostChannel {
  bridge: HostBridge;
  app: AppObject | undefined;
}

/**
 * Connects to the host through the engine's channel transport (`qt.webChannelTransport`, present
 * from the page's first script on when the host installed its channel).
 */
export function openHostChannel(
  transport: QWebChannelTransport | undefined = globalThis.qt?.webChannelTransport,
  options: HostBridgeOptions = {},
): Promise<HostChannel> {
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
      // The channel's client builds the objects from the host's own description of their members.
      resolve({
        bridge: new HostBridge(hostObject as HostObject, options),
        app: channel.objects[APP_OBJECT_NAME] as AppObject | undefined,
      });
    });
  });
}

/** Connects to the host as openHostChannel() does; the bridge alone. */
export async function connectToHost(
  transport: QWebChannelTransport | undefined = globalThis.qt?.webChannelTransport,
  options: HostBridgeOptions = {},
): Promise<HostBridge> {
  return (await openHostChannel(transport, options)).bridge;
}
