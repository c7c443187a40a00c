// The history panel: the host's transcripts newest first with their time, application, outcome in
// words and text; Copy and Paste again; and the sentence of an empty history.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./support/browser.mjs";
import { FIRST_TRANSCRIPT_TIME, reject } from "./support/fake_host.mjs";
import { CONFIRM, MAIL, PASTE, PREVIOUS, SNAPSHOT, clipboardOf, desktop, dictationCalls, pageConnected, restoreOf } from "./support/desktop.mjs";

const browser = useBrowser();

const HISTORY = [
  { id: 3, time: FIRST_TRANSCRIPT_TIME + 120_000, text: "Call the plumber.", application: "Mail", outcome: "unconfirmed" },
  { id: 2, time: FIRST_TRANSCRIPT_TIME + 60_000, text: "Buy milk\nand bread.", application: "Notes", outcome: "failed" },
  { id: 1, time: FIRST_TRANSCRIPT_TIME, text: "Meet at nine.", application: "", outcome: "pasted" },
];

/** The entries as the panel shows them: application, outcome and text. */
const shownEntries = (page) =>
  page.locator("#history .entry").evaluateAll((entries) =>
    entries.map((entry) => [".application", ".outcome", ".text"].map((part) => entry.querySelector(part).textContent)),
  );

test("an empty history says so", async () => {
  const { page, host } = await browser.openPage(desktop);
  await pageConnected(page, host);
  await page.locator("#history .empty").filter({ hasText: "No transcripts yet." }).waitFor();
  assert.equal(await page.locator("#history .entry").count(), 0);
  await page.close();
});

test("lists the transcripts newest first, each outcome in words", async () => {
  const { page, host, pageErrors } = await browser.openPage((host) => {
    desktop(host);
    host.app.history = structuredClone(HISTORY);
  });
  await pageConnected(page, host);
  await page.locator("#history .entry").nth(2).waitFor();
  assert.deepEqual(await shownEntries(page), [
    ["Mail", "Not confirmed", "Call the plumber."],
    ["Notes", "Not delivered", "Buy milk\nand bread."],
    ["Unknown application", "Pasted", "Meet at nine."],
  ]);
  assert.equal(await page.locator("#history .empty").isHidden(), true);
  const times = await page.locator("#history .entry time").evaluateAll((times) => times.map((time) => time.dateTime));
  assert.deepEqual(times, ["2026-12-13T09:32:00.000Z", "2026-12-13T09:31:00.000Z", "2026-12-13T09:30:00.000Z"]);
  // The host's changes show as they come.
  host.app.history.unshift({ id: 4, time: FIRST_TRANSCRIPT_TIME + 180_000, text: "New one.", application: "Notes", outcome: "pending" });
  host.announceChange();
  await page.locator("#history .entry").nth(3).waitFor();
  assert.deepEqual((await shownEntries(page))[0], ["Notes", "Being delivered", "New one."]);
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test("Copy puts an entry's text on the clipboard, and says so or why not", async (t) => {
  const cases = [
    { name: "the clipboard takes it", refuse: null, status: "The text is on the clipboard." },
    {
      name: "the clipboard refuses it",
      refuse: "The clipboard cannot be written.",
      status: "Could not put the text on the clipboard: The clipboard cannot be written.",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, host } = await browser.openPage((host) => {
        desktop(host);
        if (c.refuse) host.serve("clipboard", reject(c.refuse));
        host.app.history = structuredClone(HISTORY);
      });
      await pageConnected(page, host);
      await page.locator("#history .entry").nth(1).locator("[data-action=copy]").click();
      await page.locator("#history .action-status").filter({ hasText: c.status }).waitFor();
      assert.deepEqual(dictationCalls(host), [clipboardOf("Buy milk\nand bread.")]);
      await page.close();
    });
  }
});

test("Paste again pastes into the application in front before Ondrel, or says it knows none", async (t) => {
  await t.test("Mail was in front", async () => {
    const { page, host } = await browser.openPage((host) => {
      desktop(host, MAIL);
      host.previous = MAIL.previous;
      host.app.history = structuredClone(HISTORY);
    });
    await pageConnected(page, host);
    await page.locator("#history .entry").first().locator("[data-action=paste-again]").click();
    await page.locator("#history .action-status").filter({ hasText: "Pasted into Mail." }).waitFor();
    assert.deepEqual(dictationCalls(host), [PREVIOUS, restoreOf(MAIL), SNAPSHOT, clipboardOf("Call the plumber."), PASTE, CONFIRM]);
    // The history is not added to: it is the same transcript.
    assert.equal(host.app.history.length, 3);
    await page.close();
  });
  await t.test("none is known", async () => {
    const { page, host } = await browser.openPage((host) => {
      desktop(host);
      host.app.history = structuredClone(HISTORY);
    });
    await pageConnected(page, host);
    await page.locator("#history .entry").first().locator("[data-action=paste-again]").click();
    await page
      .locator("#history .action-status")
      .filter({ hasText: "No other application was in front before Ondrel: copy the text and paste it yourself." })
      .waitFor();
    assert.deepEqual(dictationCalls(host), [PREVIOUS]);
    await page.close();
  });
});

test("the buttons are labelled for the entry they act on", async () => {
  const { page, host } = await browser.openPage((host) => {
    desktop(host);
    host.app.history = structuredClone(HISTORY.slice(0, 1));
  });
  await pageConnected(page, host);
  const copy = page.getByRole("button", { name: /^Copy the text of / });
  await copy.waitFor();
  assert.equal(await page.getByRole("button", { name: /^Paste the text of .* again$/ }).count(), 1);
  await page.close();
});
