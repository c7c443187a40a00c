// The page's end of the bridge (src/bridge/host_bridge.js) over the QWebChannel protocol, in this
// process: answers matched to calls by id, and forwarded calls dispatched to the page's handlers.
import { test } from "node:test";
import assert from "node:assert/strict";
import { CallRejected, connectToHost } from "../src/bridge/host_bridge.js";
import { FakeHost, bytes, hex, reject, reply } from "./support/fake_host.mjs";

async function connect(arrange = () => {}) {
  const host = new FakeHost();
  arrange(host);
  const bridge = await connectToHost(host.inProcessTransport());
  return { host, bridge };
}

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
