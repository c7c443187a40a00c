// The page's end of the bridge to the host (see ui/BRIDGE.md): one object, `ondrelHost`, published
// over a QWebChannel. Calls carry a call id the page chooses; the host answers each with one
// `replied` or `rejected` signal. The host forwards the native library's outgoing calls with
// `hostCall`, which the page answers with `replyHostCall` or `rejectHostCall`.
import { QWebChannel } from "qwebchannel";
import { base64Decode, base64Encode } from "@bufbuild/protobuf/wire";

/** Name under which the host publishes its object on the channel. */
export const HOST_OBJECT_NAME = "ondrelHost";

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
  constructor(hostObject) {
    this.host = hostObject;
    this.nextCallId = 1;
    this.pending = new Map();
    this.handlers = new Map();
    hostObject.replied.connect((callId, payload) => this.settle(callId, (call) => call.resolve(payload)));
    hostObject.rejected.connect((callId, text) =>
      this.settle(callId, (call) => call.reject(new CallRejected(String(text ?? "")))),
    );
    hostObject.hostCall.connect((callId, service, method, payload) =>
      this.answerHostCall(callId, service, method, payload),
    );
  }

  /** Calls `service.method` with request bytes; resolves with the response bytes. */
  async invoke(service, method, requestBytes) {
    const payload = await this.call((callId) =>
      this.host.invoke(callId, service, method, base64Encode(requestBytes), ignoreSlotResult),
    );
    return base64Decode(String(payload ?? ""));
  }

  /** Puts text on the system clipboard through the host. */
  async setClipboardText(text) {
    await this.call((callId) => this.host.setClipboardText(callId, text, ignoreSlotResult));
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

  call(send) {
    const callId = this.nextCallId++;
    const answer = new Promise((resolve, reject) => this.pending.set(callId, { resolve, reject }));
    // Registered before sending: the host may answer from inside the call.
    send(callId);
    return answer;
  }

  settle(callId, settleCall) {
    const call = this.pending.get(callId);
    if (!call) return;
    this.pending.delete(callId);
    settleCall(call);
  }

  async answerHostCall(callId, service, method, payload) {
    const handler = this.handlers.get(`${service}.${method}`);
    if (!handler) {
      const known = [...this.handlers.keys()].some((key) => key.startsWith(`${service}.`));
      this.host.rejectHostCall(callId, known ? "Method not found." : "Service not found.", ignoreSlotResult);
      return;
    }
    try {
      const response = await handler(base64Decode(String(payload ?? "")));
      this.host.replyHostCall(callId, base64Encode(response ?? new Uint8Array()), ignoreSlotResult);
    } catch (error) {
      const text = error instanceof CallRejected ? error.text : String(error?.message ?? error);
      this.host.rejectHostCall(callId, text, ignoreSlotResult);
    }
  }
}

/** Why the page could not reach the host. */
export class HostUnavailable extends Error {}

/**
 * Connects to the host through the engine's channel transport (`qt.webChannelTransport`, present
 * from the page's first script on when the host installed its channel).
 */
export function connectToHost(transport = globalThis.qt?.webChannelTransport) {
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
      resolve(new HostBridge(hostObject));
    });
  });
}
