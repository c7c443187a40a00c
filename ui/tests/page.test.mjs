// The page as a whole: its content security policy, what it loads, how it answers calls the host
// forwards to it, and what it says without a host.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./support/browser.mjs";
import { reject, reply } from "./support/fake_host.mjs";

const browser = useBrowser();

test("loads only its own files and runs no inline or foreign script", async () => {
  const { page, pageErrors } = await browser.openPage((host) =>
    host.serve("SystemPermissionsService.GetPermissionsStatus", reply()),
  );
  await page.locator("body[data-connection=connected]").waitFor();
  const ownRequests = [...browser.requests];
  const blocked = page.waitForEvent("requestfailed");
  const violations = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = [];
        document.addEventListener("securitypolicyviolation", (event) => {
          seen.push(event.violatedDirective);
          if (seen.length === 3) resolve(seen.sort());
        });
        const inline = document.createElement("script");
        inline.textContent = "window.inlineRan = true;";
        document.head.append(inline);
        const foreign = document.createElement("script");
        foreign.src = "https://example.invalid/x.js";
        document.head.append(foreign);
        const attribute = document.createElement("div");
        attribute.setAttribute("onclick", "window.inlineRan = true;");
        document.body.append(attribute);
        attribute.click();
      }),
  );
  assert.deepEqual(violations, ["script-src-attr", "script-src-elem", "script-src-elem"]);
  assert.equal(await page.evaluate(() => window.inlineRan), undefined);
  assert.deepEqual(ownRequests.filter((url) => !url.startsWith(`${browser.origin}/`)), []);
  const foreign = await blocked;
  assert.deepEqual([foreign.url(), foreign.failure().errorText], ["https://example.invalid/x.js", "csp"]);
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test("large requests and answers cross raw under the page's own policy, byte for byte", async () => {
  const { page, host, pageErrors } = await browser.openPage((host) =>
    host
      .serve("SystemPermissionsService.GetPermissionsStatus", reply())
      .serve("A.Echo", (request) => reply(request)),
  );
  await page.locator("body[data-connection=connected]").waitFor();
  await browser.injectTestClient(page);
  const result = await page.evaluate(async () => {
    const { bridge, fetched } = await ondrelTestClient.connect();
    const sent = Uint8Array.from({ length: 200 * 1024 }, (_, i) => (i * 7 + (i >> 8)) & 0xff);
    const answer = await bridge.invoke("A", "Echo", sent);
    return { length: answer.length, same: answer.every((byte, i) => byte === sent[i]), fetched };
  });
  assert.deepEqual(result, { length: 200 * 1024, same: true, fetched: ["staged/1"] });
  assert.equal(host.stagedRequests, 1);
  assert.equal(host.staged.size, 0, "the page fetched the staged answer");
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test("the page itself defines no bridge of its own for scripts to reach", async () => {
  const { page } = await browser.openPage((host) => host.serve("SystemPermissionsService.GetPermissionsStatus", reply()));
  await page.locator("body[data-connection=connected]").waitFor();
  const globals = await page.evaluate(() => Object.getOwnPropertyNames(window).filter((name) => /ondrel/i.test(name)));
  assert.deepEqual(globals, ["__ondrelFakeHostSend"], "only the stand-in host's own binding");
  await page.close();
});

test("the page refuses forwarded calls it serves nothing for", async () => {
  const { page, host } = await browser.openPage((host) =>
    host.serve("SystemPermissionsService.GetPermissionsStatus", reply()),
  );
  await host.until(() => host.pageReady);
  host.forwardHostCall(7, "ClipboardService", "Read");
  host.forwardHostCall(8, "SystemPermissionsService", "GetPermissionsStatus");
  await host.until(() => host.hostCallAnswers.size === 2);
  assert.deepEqual(host.hostCallAnswers.get(7), reject("Service not found."));
  assert.deepEqual(host.hostCallAnswers.get(8), reject("Service not found."));
  await page.close();
});

test("without the engine's channel the page says it runs inside Ondrel only", async () => {
  const { page } = await browser.openPage(() => {}, { withHost: false });
  await page.locator("body[data-connection=unavailable]").waitFor();
  assert.equal(
    await page.locator("#connection").textContent(),
    "This page runs inside Ondrel only: no host channel was found.",
  );
  assert.equal(await page.locator("[data-action=dictate]").isDisabled(), true);
  await page.close();
});

test("a host without the application object is named, and nothing starts", async () => {
  const { page } = await browser.openPage((host) => {
    host.publishesApp = false;
    host.serve("SystemPermissionsService.GetPermissionsStatus", reply());
  });
  await page.locator("body[data-connection=unavailable]").waitFor();
  assert.equal(await page.locator("#connection").textContent(), 'The host did not publish "ondrelApp".');
  assert.equal(await page.locator("[data-action=dictate]").isDisabled(), true);
  await page.close();
});
