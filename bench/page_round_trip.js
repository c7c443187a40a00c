// Round trips page -> library -> page through the page's own bridge module (`hostChannel.bridge`,
// the tests' channel client, which is that module on a share of the page's channel), run by
// bench/page_run as a page script after the built client (modules/host_channel.js), the line that
// connects it as `hostChannel` and a line defining CASES:
// [{ name, service, method, payloadBytes, batch, batches, warmup, floor }].
//
// Each call is the bridge's `invoke`: the request crosses as base64 or staged raw, the library
// answers, the answer comes back as base64 or is fetched raw. A payload of N bytes is an
// AppSnapshot whose bundle_id holds N bytes, which the library answers with a RestoreResult whose
// error text names it: N bytes go each way. Chromium's clock in a page is coarse (100 us), so calls
// are timed in batches of `batch` calls one after the other; each batch gives its mean.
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

// The channel's own round trip, the floor under every call: an `invoke` the host refuses inside its
// slot (a request that is no payload), a slot that returns at once, sent and answered through the
// tests' channel client with no library, no bridge and no encoding.
const refusedCall = () => hostChannel.call("invoke", ["", "", null]);

const results = {};
for (const c of CASES) {
  const bytes = request(c.payloadBytes);
  const call = c.floor ? refusedCall : () => hostChannel.bridge.invoke(c.service, c.method, bytes);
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
return results;
