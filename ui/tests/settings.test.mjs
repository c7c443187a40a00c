// The settings panel and the alerts: the host's settings shown, saved as chosen, the shortcut's
// hint following them, and a refusal shown beside the field it concerns.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./support/browser.mjs";
import { desktop, pageConnected } from "./support/desktop.mjs";

const browser = useBrowser();

async function openSettings(arrange = desktop) {
  const opened = await browser.openPage(arrange);
  await pageConnected(opened.page, opened.host);
  await opened.page.getByRole("tab", { name: "Settings" }).click();
  await opened.page.locator("#setting-shortcut:enabled").waitFor();
  return opened;
}

test("shows the host's settings, saves the ones chosen and follows them", async () => {
  const { page, host, pageErrors } = await openSettings((host) => {
    desktop(host);
    Object.assign(host.app.settings, { shortcut: "Ctrl+Alt+D", delivery: "copy", restoreClipboard: false, historyLength: 300 });
  });
  await page.waitForFunction(() => document.getElementById("setting-shortcut").value === "Ctrl+Alt+D");
  assert.equal(await page.getByLabel("Only put it on the clipboard").isChecked(), true);
  assert.equal(await page.getByLabel("Hold it while you speak").isChecked(), true);
  assert.equal(await page.getByLabel("Give back what was on the clipboard after pasting").isChecked(), false);
  assert.equal(await page.getByLabel("Transcripts the history keeps").inputValue(), "300");

  await page.getByLabel("Shortcut", { exact: true }).fill(" Ctrl+Shift+Space ");
  await page.getByLabel("Press it to start, again to finish").check();
  await page.getByLabel("Paste the text where you were typing").check();
  await page.getByLabel("Give back what was on the clipboard after pasting").check();
  await page.getByLabel("Transcripts the history keeps").fill("500");
  await page.getByRole("button", { name: "Save" }).click();
  await page.locator("#settings .save-status").filter({ hasText: "Saved." }).waitFor();
  assert.deepEqual(host.savedSettings, [
    { shortcut: "Ctrl+Shift+Space", shortcutMode: "toggle", delivery: "paste", restoreClipboard: true, historyLength: 500 },
  ]);
  assert.equal(await page.locator("#dictation .hint").textContent(), "Press Ctrl+Shift+Space to start, again to finish");
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test("a refused setting is shown by its field, which is marked and focused", async (t) => {
  const cases = [
    {
      name: "a shortcut another application holds",
      refusal: "Ctrl+Alt+X is already taken by another application; choose another shortcut.",
      field: "shortcut",
      control: "#setting-shortcut",
    },
    {
      name: "a history length out of range",
      refusal: "The history keeps from 50 to 10000 transcripts.",
      field: "historyLength",
      control: "#setting-history-length",
    },
    { name: "a file that cannot be written", refusal: "The settings could not be written: Permission denied.", field: "form", control: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, host } = await openSettings((host) => {
        desktop(host);
        host.saveRefusal = c.refusal;
      });
      await page.getByLabel("Shortcut", { exact: true }).fill("Ctrl+Alt+X");
      await page.getByRole("button", { name: "Save" }).click();
      const error = page.locator(`#settings [data-error-for=${c.field}]`);
      await error.filter({ hasText: c.refusal }).waitFor();
      assert.equal(await page.locator("#settings .save-status").textContent(), "");
      if (c.control) {
        assert.equal(await page.locator(c.control).getAttribute("aria-invalid"), "true");
        assert.equal(await page.locator(c.control).evaluate((control) => control === document.activeElement), true);
      }
      // Nothing changed: the hint still names the shortcut in force.
      assert.equal(await page.locator("#dictation .hint").textContent(), "Hold Ctrl+Alt+Space and speak");
      // Saving again clears the refusal once the host takes it.
      host.saveRefusal = null;
      await page.getByRole("button", { name: "Save" }).click();
      await page.locator("#settings .save-status").filter({ hasText: "Saved." }).waitFor();
      assert.equal(await error.isHidden(), true);
      assert.equal(await page.locator("[aria-invalid]").count(), 0);
      await page.close();
    });
  }
});

test("a shortcut the desktop would not give and the problems found at start show as alerts", async () => {
  const { page, host } = await openSettings((host) => {
    desktop(host);
    host.app.shortcutProblem = "Ctrl+Alt+Space is already taken by another application; choose another shortcut.";
    host.app.notices = ["The settings file could not be read; it was kept as settings.conf.unreadable."];
  });
  await page.locator("#alerts li").nth(1).waitFor();
  assert.deepEqual(await page.locator("#alerts li").allTextContents(), [host.app.shortcutProblem, ...host.app.notices]);
  // Once the problem is gone, so is its alert.
  host.app.shortcutProblem = "";
  host.app.notices = [];
  host.announceChange();
  await page.locator("#alerts").waitFor({ state: "hidden" });
  await page.close();
});

test("the tabs are reached and moved between by keyboard", async () => {
  const { page } = await openSettings();
  await page.getByRole("tab", { name: "Settings" }).focus();
  await page.keyboard.press("ArrowRight");
  await page.locator("#permissions").waitFor();
  assert.equal(await page.getByRole("tab", { name: "Permissions" }).getAttribute("aria-selected"), "true");
  assert.equal(await page.locator("#settings").isHidden(), true);
  await page.keyboard.press("Home");
  await page.locator("#history").waitFor();
  await page.close();
});
