// Base64 as the bridge's channel carries bytes (standard alphabet, with padding), through the
// engine's own btoa and atob: about twice as fast as a JavaScript codec at the sizes that cross as
// text.

// Arguments per String.fromCharCode call, well under the engine's limit on arguments.
const CHUNK = 0x8000;

/** `bytes` as base64 text. */
export function encodeBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let at = 0; at < bytes.length; at += CHUNK) {
    // The bytes go to fromCharCode as its arguments straight from the typed array, without a copy.
    binary += Reflect.apply(String.fromCharCode, null, bytes.subarray(at, at + CHUNK));
  }
  return btoa(binary);
}

/** The bytes of base64 `text`; throws on text that is not base64. */
export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
