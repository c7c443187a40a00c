// The one way the page puts why something failed into words (src/bridge/rejection.ts): what the
// host rejected with, an error's message, or whatever else was thrown.
import { test } from "node:test";
import assert from "node:assert/strict";
import { importBuilt } from "./support/built.mjs";

const { CallRejected, rejectionText } = await importBuilt("bridge/rejection.js");

test("a failure reads as the host's text, an error's message, or the value in words", async (t) => {
  const renamed = new CallRejected("Service not found.");
  renamed.message = "changed since";
  const cases = [
    ["a rejection by the host", new CallRejected("Method not found."), "Method not found."],
    ["a rejection with no text", new CallRejected(""), ""],
    ["a rejection whose message changed", renamed, "Service not found."],
    ["an error", new TypeError("handler broke"), "handler broke"],
    ["an error with no message", new Error(""), ""],
    ["a DOMException", new DOMException("Permission denied", "NotAllowedError"), "Permission denied"],
    ["an object with a message", { message: "not an Error" }, "not an Error"],
    ["an object with a message that is no text", { message: 7 }, "7"],
    ["an object without one", { reason: "x" }, "[object Object]"],
    ["a thrown text", "plain words", "plain words"],
    ["a number", 42, "42"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
  ];
  for (const [name, reason, text] of cases) {
    await t.test(name, () => assert.equal(rejectionText(reason), text));
  }
});
