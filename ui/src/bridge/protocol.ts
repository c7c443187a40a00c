// The bridge's protocol (ui/BRIDGE.md), written once: the host object's members, the shapes of
// payloads and answers, where staged bytes wait, and the texts both ends use. The page's end
// (host_bridge.ts), the page tests' stand-in host and the engine tests' channel client all take it
// from here.

/** Name under which the host publishes its object on the channel. */
export const HOST_OBJECT_NAME = "ondrelHost";

/** The host object's slots; every one but the last three answers with an Answer. */
export const HOST_SLOTS = ["invoke", "setClipboardText", "replyHostCall", "rejectHostCall", "pageReady"] as const;

/** The host object's signals. */
export const HOST_SIGNALS = ["hostCall"] as const;

/** Payloads of this many bytes or more cross staged rather than as base64, where both ends can. */
export const STAGING_THRESHOLD = 64 * 1024;

/** The largest request or response the host passes on, in bytes. */
export const MAX_PAYLOAD_BYTES = 64 * 1024 * 1024;

/** The text a call fails with when its answer cannot be read (not base64, or not the response). */
export const UNREADABLE_RESPONSE = "Failed to parse RPC response.";

/** The text a call fails with when the host's request is no request (not base64, or not staged). */
export const UNREADABLE_REQUEST = "Failed to parse RPC request.";

/** The text a call fails with when the host never took it, so that no answer will come. */
export const CALL_NOT_TAKEN = "The host did not take the call: it offers no call of this shape.";

/** Bytes that wait beside the channel: `byteLength` of them under the host's `token`. */
export interface StagedPayload {
  token: number;
  byteLength: number;
}

/** Bytes as the channel carries them: base64 text (standard alphabet, padded) or staged. */
export type Payload = string | StagedPayload;

/** A call's one answer, the result of the slot that took it. */
export type Answer = { replied: Payload } | { rejected: string };

/** An answer as the page reads it: bytes to read, a rejection, or nothing a host would answer. */
export type ReadAnswer =
  | { kind: "replied"; payload: Payload }
  | { kind: "rejected"; text: string }
  | { kind: "not taken" };

/** A whole number from 1 to 2^53 - 1, the tokens the host and its staging area hand out. */
export function isToken(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 1;
}

/** Whether `value` names staged bytes: a token and a length that is a whole number from 0. */
export function isStagedPayload(value: unknown): value is StagedPayload {
  if (typeof value !== "object" || value === null) return false;
  const { token, byteLength } = value as Record<string, unknown>;
  return isToken(token) && Number.isSafeInteger(byteLength) && (byteLength as number) >= 0;
}

/** Reads a slot's result as the answer of the call it took. */
export function readAnswer(result: unknown): ReadAnswer {
  if (typeof result !== "object" || result === null || Array.isArray(result)) return { kind: "not taken" };
  const answer = result as Record<string, unknown>;
  if ("replied" in answer) {
    const payload = answer.replied;
    if (typeof payload === "string" || isStagedPayload(payload)) return { kind: "replied", payload };
    return { kind: "rejected", text: UNREADABLE_RESPONSE };
  }
  if ("rejected" in answer) return { kind: "rejected", text: String(answer.rejected ?? "") };
  return { kind: "not taken" };
}

/** Where the host's staged bytes under `token` wait, relative to the page's address. */
export function stagedPath(token: number): string {
  return `staged/${token}`;
}

/**
 * The host's staging area in the page, `qt.ondrelStaging`, defined by a script the host adds to
 * its bundled page (engine/webengine/page_staging.js): the page puts bytes there and names them by
 * the token it gets; the host takes them out raw.
 */
export interface PageStaging {
  /** Keeps `bytes` until the host takes them; the token to name them by. */
  put(bytes: Uint8Array<ArrayBuffer>): number;
  /** Forgets what waits under `token`, taken or not. */
  drop(token: number): void;
}

/** The host's staging area in this document, when the host offers one. */
export function pageStaging(): PageStaging | undefined {
  const staging = (globalThis.qt as { ondrelStaging?: unknown } | undefined)?.ondrelStaging;
  return typeof staging === "object" && staging !== null ? (staging as PageStaging) : undefined;
}
