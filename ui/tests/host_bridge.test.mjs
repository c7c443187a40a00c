// The page's end of the bridge (src/bridge/host_bridge.ts) over the QWebChannel protocol, in this
// process: each call's one answer is its slot's result, and forwarded calls are dispatched to the
// page's handlers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { importBuilt } from "./support/built.mjs";
import { FakeHost, STAGING_THRESHOLD, bytes, hex, reject, reply, slotResult } from "./support/fake_host.mjs";

const { connectToHost } = await importBuilt("bridge/host_bridge.js");
const { CALL_NOT_TAKEN, UNREADABLE_RESPONSE } = await importBuilt("bridge/protocol.js");
const { decodeBase64, encodeBase64 } = await importBuilt("bridge/base64.js");
const { CallRejected } = await importBuilt("bridge/rejection.js");

async function connect(arrange = () => {}) {
  const host = new FakeHost();
  arrange(host);
  const bridge = await connectToHost(host.inProcessTransport(), { fetchStaged: (path) => host.fetchStaged(path) });
  return { host, bridge };
}

/** `length` bytes that differ from one place to the next, so a shifted or cut copy shows. */
const pattern = (length) => Uint8Array.from({ length }, (_, i) => (i * 7 + (i >> 8)) & 0xff);

/** What the engine's staging area in this process still holds under `token`. */
const stillStaged = (token) => globalThis.qt.ondrelStaging.take(token) !== null;

test("calls resolve with their own answers, whatever order the host answers in", async () => {
  const answers = [];
  const { host, bridge } = await connect((host) =>
    host
      .serve("A.Late", () => new Promise((answer) => answers.push(answer)))
      .serve("A.Now", reply(bytes("08 01")))
      .serve("A.Fails", reject("Method not found.")),
  );
  const late = bridge.invoke("A", "Late", bytes("0a 01 61"));
  const now = bridge.invoke("A", "Now", new Uint8Array());
  const fails = bridge.invoke("A", "Fails", new Uint8Array());
  assert.equal(hex(await now), "0801");
  await assert.rejects(fails, (error) => error instanceof CallRejected && error.text === "Method not found.");
  await host.until(() => answers.length === 1);
  answers[0](reply(bytes("12 00")));
  assert.equal(hex(await late), "1200");
  await assert.rejects(bridge.setClipboardText("x"), { text: "Service not found." });
  assert.deepEqual(host.calls, ["A.Late 0a0161", "A.Now", "A.Fails", "clipboard x"]);
});

test("a result that is no answer fails the call at once in words", async (t) => {
  // What the channel answers when it runs no slot, or what a host of another protocol gives.
  const results = [["empty array", []], ["null", null], ["an object of no answer", { accepted: true }], ["a number", 3]];
  for (const [name, result] of results) {
    await t.test(name, async () => {
      const { host, bridge } = await connect((host) => host.serve("A.Any", slotResult(result)).serve("clipboard", slotResult(result)));
      await assert.rejects(bridge.invoke("A", "Any", new Uint8Array()), { text: CALL_NOT_TAKEN });
      await assert.rejects(bridge.setClipboardText("x"), { text: CALL_NOT_TAKEN });
    });
  }
  await t.test("slot the channel refuses, then one that takes the call", async () => {
    const { host, bridge } = await connect((host) => host.serve("A.Any", reply(bytes("08 01"))));
    host.refused.add("invoke");
    await assert.rejects(bridge.invoke("A", "Any", new Uint8Array()), { text: CALL_NOT_TAKEN });
    assert.deepEqual(host.calls, []);
    host.refused.clear();
    assert.equal(hex(await bridge.invoke("A", "Any", new Uint8Array())), "0801");
  });
  await t.test("no such slot on the host", async () => {
    const { bridge } = await connect();
    delete bridge.host.setClipboardText;
    await assert.rejects(bridge.setClipboardText("x"), (error) =>
      error instanceof CallRejected && error.text.startsWith("The call could not be sent to the host: "),
    );
  });
});

test("base64 crosses every byte value exactly, and an answer that is not one fails in words", async (t) => {
  for (const length of [0, 1, 2, 3, 255, 0x8000 - 1, 0x8000, 0x8000 + 1, 3 * 0x8000 + 7]) {
    await t.test(`${length} bytes`, () => {
      const sent = pattern(length);
      const text = encodeBase64(sent);
      assert.equal(text, Buffer.from(sent).toString("base64"));
      assert.ok(Buffer.from(decodeBase64(text)).equals(Buffer.from(sent)));
    });
  }
  const cases = [
    ["not base64", { replied: "not base64!" }, UNREADABLE_RESPONSE],
    ["a number", { replied: 7 }, UNREADABLE_RESPONSE],
    ["staged without a token", { replied: { byteLength: 3 } }, UNREADABLE_RESPONSE],
    ["a rejection that is no text", { rejected: null }, ""],
  ];
  for (const [name, result, text] of cases) {
    await t.test(name, async () => {
      const { bridge } = await connect((host) => host.serve("A.Any", slotResult(result)));
      await assert.rejects(bridge.invoke("A", "Any", new Uint8Array()), (error) => error instanceof CallRejected && error.text === text);
    });
  }
});

test("forwarded calls go to the handler of their method and come back as its answer", async (t) => {
  const { host, bridge } = await connect();
  bridge.handle("PageService", "Echo", (request) => request);
  bridge.handle("PageService", "Refuse", () => {
    throw new CallRejected("Not now.");
  });
  bridge.handle("PageService", "Break", async () => {
    throw new TypeError("handler broke");
  });
  bridge.announceReady();
  const cases = [
    { service: "PageService", method: "Echo", request: "0a 02 68 69", answer: reply(bytes("0a 02 68 69")) },
    { service: "PageService", method: "Refuse", answer: reject("Not now.") },
    { service: "PageService", method: "Break", answer: reject("handler broke") },
    { service: "PageService", method: "Other", answer: reject("Method not found.") },
    { service: "OtherService", method: "Echo", answer: reject("Service not found.") },
  ];
  await host.until(() => host.pageReady);
  cases.forEach((c, index) => host.forwardHostCall(index + 1, c.service, c.method, bytes(c.request ?? "")));
  host.emit("hostCall", [6, "PageService", "Echo", { token: "x" }]);
  await host.until(() => host.hostCallAnswers.size === cases.length + 1);
  for (const [index, c] of cases.entries()) {
    await t.test(`${c.service}.${c.method}`, () => assert.deepEqual(host.hostCallAnswers.get(index + 1), c.answer));
  }
  assert.deepEqual(host.hostCallAnswers.get(6), reject("The host's request could not be read: it is neither base64 nor staged."));
});

test("large requests and answers cross raw, exactly, from the staging threshold up", async (t) => {
  const { host, bridge } = await connect((host) => host.serve("A.Echo", (request) => reply(request)));
  for (const length of [STAGING_THRESHOLD - 1, STAGING_THRESHOLD, STAGING_THRESHOLD + 1, 3 * STAGING_THRESHOLD + 5]) {
    await t.test(`${length} bytes`, async () => {
      const staged = host.stagedRequests;
      const sent = pattern(length);
      const answer = await bridge.invoke("A", "Echo", sent);
      assert.equal(host.stagedRequests - staged, length >= STAGING_THRESHOLD ? 1 : 0);
      assert.equal(answer.length, length);
      assert.ok(Buffer.from(answer).equals(Buffer.from(sent)), "the answer is the request, byte for byte");
      assert.equal(host.staged.size, 0, "every staged answer was fetched once");
    });
  }
  // A view into a larger buffer is staged as its own bytes only.
  const whole = pattern(STAGING_THRESHOLD + 10);
  const answer = await bridge.invoke("A", "Echo", whole.subarray(10));
  assert.ok(Buffer.from(answer).equals(Buffer.from(whole.subarray(10))));
});

test("a staged request the host never took is dropped once its call is answered", async () => {
  const { host, bridge } = await connect();
  // The host refuses the call without reading its bytes, as it does one over the cap.
  host.invokeMethod = () => ({ rejected: "Request too large: more than 67108864 bytes." });
  await assert.rejects(bridge.invoke("A", "Echo", pattern(STAGING_THRESHOLD)), { text: "Request too large: more than 67108864 bytes." });
  // The connection's fresh staging area handed the request the first token.
  assert.equal(stillStaged(1), false);
});

test("a staged answer that cannot be fetched whole rejects the call in words", async (t) => {
  const cases = [
    { name: "nothing to fetch", fetched: undefined, text: "The host's answer could not be read: the host has nothing at staged/7." },
    { name: "short", fetched: new Uint8Array(10), text: "The host's answer could not be read: 10 bytes of 20 arrived." },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { host, bridge } = await connect((host) => host.serve("A.Any", slotResult({ replied: { token: 7, byteLength: 20 } })));
      if (c.fetched) host.staged.set("staged/7", c.fetched);
      await assert.rejects(bridge.invoke("A", "Any", new Uint8Array()), (error) => error instanceof CallRejected && error.text === c.text);
    });
  }
});

test("forwarded calls cross raw both ways from the staging threshold up", async (t) => {
  const { host, bridge } = await connect();
  bridge.handle("PageService", "Echo", (request) => request);
  bridge.announceReady();
  await host.until(() => host.pageReady);
  const lengths = [STAGING_THRESHOLD - 1, STAGING_THRESHOLD, 2 * STAGING_THRESHOLD + 3];
  lengths.forEach((length, index) => host.forwardHostCall(index + 1, "PageService", "Echo", pattern(length)));
  await host.until(() => host.hostCallAnswers.size === lengths.length);
  for (const [index, length] of lengths.entries()) {
    await t.test(`${length} bytes`, () => assert.deepEqual(host.hostCallAnswers.get(index + 1), reply(pattern(length))));
  }
  assert.equal(host.stagedReplies, 2);
  assert.equal(host.staged.size, 0, "the page fetched every staged request once");

  // A staged request the page cannot fetch is refused in words, without reaching the handler.
  host.emit("hostCall", [9, "PageService", "Echo", { token: 999, byteLength: STAGING_THRESHOLD }]);
  await host.until(() => host.hostCallAnswers.has(9));
  assert.deepEqual(host.hostCallAnswers.get(9), reject("The host's request could not be read: the host has nothing at staged/999."));
});
