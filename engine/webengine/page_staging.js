// The host's staging area in its bundled page, `qt.ondrelStaging`: bytes too large to cross the
// channel well as base64 wait here, named by a token the area hands out, until the host takes them
// raw with runJavaScript (`qt.ondrelStaging.take(token)`, an ArrayBuffer of exactly those bytes, or
// null). The host adds this script to the page's main world before any of the page's scripts; the
// page tests' stand-in host adds the same file. It lives on `qt`, beside the channel's transport,
// so a document without the transport has none.
(() => {
  const qt = globalThis.qt;
  if (typeof qt !== 'object' || qt === null || !qt.webChannelTransport) return;
  const waiting = new Map();
  let nextToken = 1;
  const area = Object.freeze({
    put(bytes) {
      const token = nextToken++;
      waiting.set(token, bytes);
      return token;
    },
    take(token) {
      const bytes = waiting.get(token);
      if (bytes === undefined) return null;
      waiting.delete(token);
      const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
      return whole ? bytes.buffer : bytes.slice().buffer;
    },
    drop(token) {
      waiting.delete(token);
    },
  });
  Object.defineProperty(qt, 'ondrelStaging', {value: area});
})();
