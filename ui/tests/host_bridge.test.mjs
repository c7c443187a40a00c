// The page's end of the bridge (src/bridge/host_bridge.ts) over the QWebChannel protocol, in this
// process: answers matched to calls by id, and forwarded calls dispatched to the page's handlers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { importBuilt } from "./support/built.mjs";
import { FakeHost, bytes, hex, reject, reply } from "./support/fake_host.mjs";

const { CALL_NOT_TAKEN, STAGING_THRESHOLD, TAKE_STAGED, connectToHost } = await importBuilt("bridge/host_bridge.js");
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
  assert.deepEqual(host.calls, ["A.Late 0a0161", "A.Now", "A.Fails"]);

  // Answers for calls that are not pending (answered already, or not made yet) change nothing.
  host.emit("rejected", [1, "late"]);
  host.emit("replied", [4, "CAE="]);
  await host.outbox;
  await assert.rejects(bridge.setClipboardText("x"), { text: "Service not found." });
  assert.deepEqual(host.calls.slice(3), ["clipboard x"]);
});

test("a call the host never took fails at once in words; one it took waits for its signal", async (t) => {
  // What the channel answers when it runs no slot (Qt's: an empty array), or what a host that does
  // not mark the calls it took gives.
  for (const [name, result] of [["empty array", []], ["null", null], ["an object of no answer", { taken: 1 }]]) {
    await t.test(name, async () => {
      const { host, bridge } = await connect((host) => host.serve("A.Any", reply()));
      host.invokeMethod = () => result;
      await assert.rejects(bridge.invoke("A", "Any", new Uint8Array()), { text: CALL_NOT_TAKEN });
      await assert.rejects(bridge.setClipboardText("x"), { text: CALL_NOT_TAKEN });
      assert.equal(bridge.pending.size, 0);
    });
  }
  await t.test("slot the channel refuses, then one that takes the call", async () => {
    let answer;
    const { host, bridge } = await connect((host) => host.serve("A.Late", () => new Promise((done) => (answer = done))));
    host.refused.add("invoke");
    await assert.rejects(bridge.invoke("A", "Late", new Uint8Array()), { text: CALL_NOT_TAKEN });
    assert.deepEqual(host.calls, []);
    host.refused.clear();
    const late = bridge.invoke("A", "Late", new Uint8Array());
    await host.until(() => answer !== undefined);
    answer(reply(bytes("08 01")));
    assert.equal(hex(await late), "0801");
  });
  await t.test("no such slot on the host", async () => {
    const { bridge } = await connect();
    delete bridge.host.setClipboardText;
    await assert.rejects(bridge.setClipboardText("x"), (error) =>
      error instanceof CallRejected && error.text.startsWith("The call could not be sent to the host: "),
    );
    assert.equal(bridge.pending.size, 0);
  });
});

test("base64 crosses every byte value exactly, and an answer that is not base64 fails in words", async (t) => {
  for (const length of [0, 1, 2, 3, 255, 0x8000 - 1, 0x8000, 0x8000 + 1, 3 * 0x8000 + 7]) {
    await t.test(`${length} bytes`, () => {
      const sent = pattern(length);
      const text = encodeBase64(sent);
      assert.equal(text, Buffer.from(sent).toString("base64"));
      assert.ok(Buffer.from(decodeBase64(text)).equals(Buffer.from(sent)));
    });
  }
  const { host, bridge } = await connect((host) => host.serve("A.Any", () => new Promise(() => {})));
  const call = bridge.invoke("A", "Any", new Uint8Array());
  await host.until(() => host.calls.length === 1);
  host.emit("replied", [1, "not base64!"]);
  await assert.rejects(call, { text: "Failed to parse RPC response." });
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
  await host.until(() => host.hostCallAnswers.size === cases.length);
  for (const [index, c] of cases.entries()) {
    await t.test(`${c.service}.${c.method}`, () => assert.deepEqual(host.hostCallAnswers.get(index + 1), c.answer));
  }
});

test("large requests and answers cross raw, exactly, from the staging threshold up", async (t) => {
  const { host, bridge } = await connect((host) => host.serve("A.Echo", (request) => reply(request)));
  for (const length of [STAGING_THRESHOLD - 1, STAGING_THRESHOLD, 3 * STAGING_THRESHOLD + 5]) {
    await t.test(`${length} bytes`, async () => {
      const staged = host.stagedRequests;
      const sent = pattern(length);
      const answer = await bridge.invoke("A", "Echo", sent);
      assert.equal(host.stagedRequests - staged, length >= STAGING_THRESHOLD ? 1 : 0);
      assert.equal(answer.length, length);
      assert.ok(Buffer.from(answer).equals(Buffer.from(sent)), "the answer is the request, byte for byte");
      assert.equal(host.staged.size, 0, "every staged answer was fetched once");
      assert.equal(bridge.staged.size, 0);
    });
  }
  // A view into a larger buffer is staged as its own bytes only.
  const whole = pattern(STAGING_THRESHOLD + 10);
  const answer = await bridge.invoke("A", "Echo", whole.subarray(10));
  assert.ok(Buffer.from(answer).equals(Buffer.from(whole.subarray(10))));
});

test("a staged request is taken once, and dropped when its call is answered untaken", async () => {
  const { host, bridge } = await connect();
  let release;
  host.takeStaged = (kind, id) => new Promise((done) => (release = () => done(globalThis[TAKE_STAGED](kind, id))));
  const call = bridge.invoke("A", "Echo", pattern(STAGING_THRESHOLD));
  await host.until(() => release !== undefined);
  // The host answers before it takes the request (a rejection of the call id, say).
  host.emit("rejected", [1, "Bad call id."]);
  await assert.rejects(call, { text: "Bad call id." });
  assert.equal(globalThis[TAKE_STAGED]("request", 1), null);
  assert.equal(globalThis[TAKE_STAGED]("request", 99), null);
  release();
});

test("a staged answer that cannot be fetched whole rejects the call in words", async (t) => {
  const cases = [
    { name: "nothing to fetch", fetched: undefined, text: "The host's answer could not be read: the host has nothing at answers/1." },
    { name: "short", fetched: new Uint8Array(10), text: "The host's answer could not be read: 10 bytes of 20 arrived." },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { host, bridge } = await connect((host) => host.serve("A.Any", () => new Promise(() => {})));
      const call = bridge.invoke("A", "Any", new Uint8Array());
      await host.until(() => host.calls.length === 1);
      if (c.fetched) host.staged.set("answers/1", c.fetched);
      host.emit("repliedStaged", [1, 20]);
      await assert.rejects(call, (error) => error instanceof CallRejected && error.text === c.text);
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
  assert.equal(bridge.stagedReplies.size, 0, "the host took every staged answer");

  // A staged request the page cannot fetch is refused in words, without reaching the handler.
  host.emit("hostCallStaged", [9, "PageService", "Echo", STAGING_THRESHOLD]);
  await host.until(() => host.hostCallAnswers.has(9));
  assert.deepEqual(
    host.hostCallAnswers.get(9),
    reject("The host's request could not be read: the host has nothing at host-calls/9."),
  );
});
