// Round trips page -> library -> page through the ondrelHost channel, run by bench/page_run as a page
// script after tests/e2e/host_channel.js (which defines `hostChannel`) and a line defining CASES:
// [{ name, service, method, payloadBytes, batch, batches, warmup }].
//
// Each call does what the page's own bridge does for it: encode the request as base64, call
// `invoke`, wait for `replied`, decode the response. A payload of N bytes is an AppSnapshot whose
// bundle_id holds N bytes, which the library answers with a RestoreResult whose error text names
// it: N bytes go each way. Chromium's clock in a page is coarse (100 us), so calls are timed in
// batches of `batch` calls one after the other; each batch gives its mean.
const encode = (bytes) => {
  let text = "";
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
  }
  return btoa(text);
};
const decode = (base64) => {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
};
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

let callId = 1e9;
const results = {};
for (const c of CASES) {
  const bytes = request(c.payloadBytes);
  const means = [];
  let responseBytes = 0;
  for (let b = 0; b < c.warmup + c.batches; ++b) {
    const start = performance.now();
    for (let i = 0; i < c.batch; ++i) {
      const id = callId++;
      const answer = await hostChannel.call("invoke", [id, c.service, c.method, encode(bytes)]);
      hostChannel.forget(id);
      if (!answer.replied) throw new Error(`${c.name}: ${answer.payload}`);
      responseBytes = decode(answer.payload).length;
    }
    if (b >= c.warmup) means.push((performance.now() - start) / c.batch);
  }
  results[c.name] = { means, responseBytes };
}
return results;
