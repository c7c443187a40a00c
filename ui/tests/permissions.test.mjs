// The permissions panel over the host's SystemPermissionsService, in plain words: the microphone,
// and keyboard control (the platform's accessibility permission).
import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./support/browser.mjs";
import { bytes, reject, reply } from "./support/fake_host.mjs";

const browser = useBrowser();

/** Opens the page and shows its permissions panel. */
async function openPermissions(arrange) {
  const opened = await browser.openPage(arrange);
  await opened.page.getByRole("tab", { name: "Permissions" }).click();
  return opened;
}

const statusOf = (page, permission) => page.locator(`[data-permission=${permission}] .status`);
/** The host's permission calls, apart from the panel's question whether there is a microphone. */
const permissionCalls = (host) => host.calls.filter((call) => call.startsWith("SystemPermissionsService."));
const panelError = (page) => page.locator("#permissions .error");

test("shows each permission's status as the host reports it", async (t) => {
  const cases = [
    {
      name: "granted and denied",
      response: "0A 04 08 01 10 01 0A 04 08 02 10 02",
      microphone: "Allowed",
      accessibility: "Not allowed",
    },
    {
      // Accessibility first, microphone with a status number the schema does not list.
      name: "not determined and unknown",
      response: "0A 04 08 02 10 03 0A 04 08 01 10 07",
      microphone: "Unknown",
      accessibility: "Not asked yet",
    },
    { name: "no entries", response: "", microphone: "Unknown", accessibility: "Unknown" },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, host, pageErrors } = await openPermissions((host) =>
        host.serve("SystemPermissionsService.GetPermissionsStatus", reply(bytes(c.response))),
      );
      await page.locator("#permissions[aria-busy=false]").waitFor();
      assert.equal(await statusOf(page, "microphone").textContent(), c.microphone);
      assert.equal(await statusOf(page, "accessibility").textContent(), c.accessibility);
      assert.deepEqual(permissionCalls(host), ["SystemPermissionsService.GetPermissionsStatus"]);
      assert.equal(await panelError(page).isHidden(), true);
      assert.deepEqual(pageErrors, []);
      await page.close();
    });
  }
});

test("a rejected status request shows its text", async () => {
  const { page } = await openPermissions((host) =>
    host.serve("SystemPermissionsService.GetPermissionsStatus", reject("Service not found.")),
  );
  await panelError(page).filter({ hasText: "Could not read the permissions: this version of Ondrel cannot do that." }).waitFor();
  assert.equal(await statusOf(page, "microphone").textContent(), "Unknown");
  await page.close();
});

test("request and open settings send the permission's type, then show the new status", async () => {
  let answerRequest;
  let microphone = "08 01 10 03";
  const { page, host } = await openPermissions((host) =>
    host
      .serve("SystemPermissionsService.GetPermissionsStatus", () => reply(bytes(`0A 04 ${microphone} 0A 04 08 02 10 02`)))
      // The host answers a request once the user has answered the system's prompt.
      .serve("SystemPermissionsService.RequestPermission", () => new Promise((answer) => (answerRequest = answer)))
      .serve("SystemPermissionsService.OpenSystemSettings", reply()),
  );
  await statusOf(page, "microphone").filter({ hasText: "Not asked yet" }).waitFor();

  await page.click("[data-permission=microphone] [data-action=request]");
  await host.until(() => answerRequest !== undefined);
  microphone = "08 01 10 01";
  answerRequest(reply());
  await statusOf(page, "microphone").filter({ hasText: "Allowed" }).waitFor();

  await page.click("[data-permission=accessibility] [data-action=settings]");
  await host.until(() => permissionCalls(host).length === 5);
  assert.deepEqual(permissionCalls(host), [
    "SystemPermissionsService.GetPermissionsStatus",
    "SystemPermissionsService.RequestPermission 0801",
    "SystemPermissionsService.GetPermissionsStatus",
    "SystemPermissionsService.OpenSystemSettings 0802",
    "SystemPermissionsService.GetPermissionsStatus",
  ]);
  await page.close();
});

test("a failed request or settings call shows which and why", async (t) => {
  const cases = [
    {
      button: "[data-permission=microphone] [data-action=request]",
      method: "RequestPermission",
      expected: "Could not ask for the microphone: The user cancelled the prompt.",
    },
    {
      button: "[data-permission=accessibility] [data-action=settings]",
      method: "OpenSystemSettings",
      expected: "Could not open the settings for keyboard control: The user cancelled the prompt.",
    },
  ];
  for (const c of cases) {
    await t.test(c.method, async () => {
      const { page } = await openPermissions((host) =>
        host
          .serve("SystemPermissionsService.GetPermissionsStatus", reply())
          .serve(`SystemPermissionsService.${c.method}`, reject("The user cancelled the prompt.")),
      );
      await page.locator("[data-action=refresh]:enabled").waitFor();
      await page.click(c.button);
      await panelError(page).filter({ hasText: c.expected }).waitFor();
      await page.close();
    });
  }
});

// A microphone permission that is not granted because there is no microphone says so, and there is
// nothing to ask for; where the host cannot say, the permission's own status stands.
test("no microphone at all reads as such, not as a refusal", async (t) => {
  const cases = [
    { name: "no input", microphone: reply(bytes("")), words: "No microphone found", requestable: false },
    { name: "an input", microphone: reply(bytes("08 01")), words: "Not allowed", requestable: true },
    { name: "the host cannot say", microphone: reject("Service not found."), words: "Not allowed", requestable: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page } = await openPermissions((host) =>
        host
          .serve("SystemPermissionsService.GetPermissionsStatus", reply(bytes("0A 04 08 01 10 02")))
          .serve("MicrophoneService.GetMicrophone", c.microphone),
      );
      await page.locator("#permissions[aria-busy=false]").waitFor();
      assert.equal(await statusOf(page, "microphone").textContent(), c.words);
      assert.equal(await page.locator("[data-permission=microphone] [data-action=request]").isEnabled(), c.requestable);
      assert.equal(await panelError(page).isHidden(), true);
      await page.close();
    });
  }
});

