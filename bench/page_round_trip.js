// Round trips page -> library -> page through the page's own bridge (`ondrelBridge`, as the page's
// services call it), run by bench/page_run as a page script after a line defining CASES:
// [{ name, service, method, payloadBytes, batch, batches, warmup, floor }].
//
// Each call is the bridge's `invoke`: the request crosses as base64 or staged raw, the library
// answers, the answer comes back as base64 or is fetched raw. A payload of N bytes is an
// AppSnapshot whose bundle_id holds N bytes, which the library answers with a RestoreResult whose
// error text names it: N bytes go each way. Chromium's clock in a page is coarse (100 us), so calls are timed in
// batches of `batch` calls one after the other; each batch gives its mean.
// AppSnapshot { bundle_id: `size` bytes of "a" }, or no bytes at all for an empty call.
const request = (size) => {
  if (size === 0) return new Uint8Array(0);
  const length = [];
  for (let rest = size; ; rest = Math.floor(rest / 128)) {
    if (rest < 128) { length.push(rest); break; }
    length.push((rest % 128) | 128);
  }
  const bytes = new Uint8Array(1 + length.length + size).fill(0x61);
  bytes[0] = 0x0a;
  bytes.set(length, 1);
  return bytes;
};

// The channel's own round trip, the floor under every call: one `invoke` message that the host
// refuses inside its slot (call id 0) and the channel's response to it, sent and read directly on
// the engine's transport, with no library, no bridge and no encoding.
const transport = qt.webChannelTransport;
const pageOnMessage = transport.onmessage;
const floorResponses = new Map();
let nextMessageId = 2e12; // far above the page's own channel's message ids
transport.onmessage = (message) => {
  const data = typeof message.data === "string" ? JSON.parse(message.data) : message.data;
  const waiting = data.type === 10 && floorResponses.get(data.id);
  if (!waiting) return pageOnMessage({ data });
  floorResponses.delete(data.id);
  waiting(data.data);
};
const refusedCall = () =>
  new Promise((resolve) => {
    const id = nextMessageId++;
    floorResponses.set(id, resolve);
    transport.send(JSON.stringify({ type: 6, object: "ondrelHost", method: "invoke", args: [0, "", "", ""], id }));
  });

const results = {};
try {
  for (const c of CASES) {
    const bytes = request(c.payloadBytes);
    const call = c.floor ? refusedCall : () => ondrelBridge.invoke(c.service, c.method, bytes);
    const means = [];
    let responseBytes = 0;
    for (let b = 0; b < c.warmup + c.batches; ++b) {
      const start = performance.now();
      for (let i = 0; i < c.batch; ++i) {
        const answer = await call();
        responseBytes = answer.length ?? 0;
      }
      if (b >= c.warmup) means.push((performance.now() - start) / c.batch);
    }
    results[c.name] = { means, responseBytes };
  }
} finally {
  transport.onmessage = pageOnMessage;
}
return results;
