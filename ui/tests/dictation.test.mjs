// The dictation control: the flow of service calls it runs, the level meter while it listens, and
// every kind of failure in words.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./support/browser.mjs";
import { bytes, hex, reject, reply } from "./support/fake_host.mjs";

const browser = useBrowser();

const text = (s) => hex(Buffer.from(s, "utf8"));
/** A length-delimited field of a string, as hex (texts here are shorter than 128 bytes). */
const stringField = (tag, s) => `${tag} ${Buffer.byteLength(s).toString(16).padStart(2, "0")} ${text(s)}`;

// AppSnapshot { bundle_id "com.example.notes", app_name "Notes", process_id 1001 }
const NOTES = `${stringField("0a", "com.example.notes")} ${stringField("12", "Notes")} 18 e9 07`.replace(/ /g, "");
// AppSnapshot { bundle_id "com.example.ondrel", app_name "Ondrel", process_id 2002 }: the host, in
// front while its page is used.
const ONDREL = `${stringField("0a", "com.example.ondrel")} ${stringField("12", "Ondrel")} 18 d2 0f`.replace(/ /g, "");
const TRANSCRIPT = "Meet at the station at nine.";

const SNAPSHOT = "FrontmostAppService.SnapshotFrontmostApp";
const SHOW_LISTENING = `RecordingOverlayService.Show ${stringField("0a", "listening").replace(/ /g, "")}`;
const SHOW_PROCESSING = `RecordingOverlayService.Show ${stringField("0a", "processing").replace(/ /g, "")}`;
const HIDE = "RecordingOverlayService.Hide";
const RESTORE = `FrontmostAppService.RestoreFrontmostApp ${NOTES}`;
const CLIPBOARD = `clipboard ${TRANSCRIPT}`;
const PASTE = "AutomationService.Paste";

/** A host on which every step of a dictation succeeds. */
function desktop(host) {
  host
    .serve("SystemPermissionsService.GetPermissionsStatus", reply())
    .serve("FrontmostAppService.SnapshotFrontmostApp", reply(bytes(NOTES)))
    .serve("RecordingOverlayService.Show", reply())
    .serve("RecordingOverlayService.Hide", reply())
    .serve("FrontmostAppService.RestoreFrontmostApp", reply(bytes("08 01")))
    .serve("clipboard", reply())
    .serve("AutomationService.Paste", reply());
}

const dictateButton = (page) => page.locator("[data-action=dictate]");
const meterValue = (page) => page.locator("#level").evaluate((meter) => meter.value);
/** The calls of the dictation, without the permissions panel's. */
const dictationCalls = (host) => host.calls.filter((call) => !call.startsWith("SystemPermissionsService."));

async function startDictation(page) {
  await page.locator("[data-action=dictate]:enabled").waitFor();
  await page.fill("#transcript", TRANSCRIPT);
  await dictateButton(page).click();
}

test("a dictation calls the services in order with the right bytes, the meter following the microphone", async () => {
  const { page, host, pageErrors } = await browser.openPage(desktop);
  await startDictation(page);
  await page.locator("#dictation .state").filter({ hasText: "Listening…" }).waitFor();
  assert.equal(await dictateButton(page).textContent(), "Finish dictation");
  assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING]);

  // The fake capture device plays a tone at half of full scale: about -9 dB, high on the meter.
  await page.waitForFunction(() => document.getElementById("level").value > 0.7);

  await dictateButton(page).click();
  await page.locator("#dictation .state").filter({ hasText: "Pasted into Notes." }).waitFor();
  assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE, SNAPSHOT, CLIPBOARD, PASTE]);
  assert.equal(await meterValue(page), 0);
  assert.equal(await page.locator("#dictation .error").isHidden(), true);
  assert.equal(await dictateButton(page).textContent(), "Start dictation");
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test("an empty transcript brings the application back but pastes nothing", async () => {
  const { page, host } = await browser.openPage(desktop);
  await startDictation(page);
  await page.fill("#transcript", "");
  await page.locator("[data-action=dictate]", { hasText: "Finish dictation" }).click();
  await page.locator("#dictation .state").filter({ hasText: "The transcript is empty: nothing was pasted into Notes." }).waitFor();
  assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE]);
  await page.close();
});

test("the paste waits until the restored application is in front", async () => {
  // The host stays in front for two asks after the restore, then Notes comes forward.
  const { page, host, pageErrors } = await browser.openPage((host) => {
    desktop(host);
    host.serveInTurn(
      "FrontmostAppService.SnapshotFrontmostApp",
      reply(bytes(NOTES)),
      reply(bytes(ONDREL)),
      reply(bytes(ONDREL)),
      reply(bytes(NOTES)),
    );
  });
  await startDictation(page);
  await page.locator("[data-action=dictate]", { hasText: "Finish dictation" }).click();
  await page.locator("#dictation .state").filter({ hasText: "Pasted into Notes." }).waitFor();
  assert.deepEqual(dictationCalls(host), [
    ...[SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE],
    ...[SNAPSHOT, SNAPSHOT, SNAPSHOT, CLIPBOARD, PASTE],
  ]);
  assert.equal(await page.locator("#dictation .error").isHidden(), true);
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test("an application that never comes back to the front gets nothing pasted", async () => {
  const { page, host, pageErrors } = await browser.openPage((host) => {
    desktop(host);
    host.serveInTurn("FrontmostAppService.SnapshotFrontmostApp", reply(bytes(NOTES)), reply(bytes(ONDREL)));
  });
  await startDictation(page);
  await page.locator("[data-action=dictate]", { hasText: "Finish dictation" }).click();
  const sentence = "Notes did not come back to the front: nothing was pasted.";
  await page.locator("#dictation .error").filter({ hasText: sentence }).waitFor();
  await page.locator("[data-action=dictate]:enabled", { hasText: "Start dictation" }).waitFor();
  const calls = dictationCalls(host);
  assert.deepEqual(calls.slice(0, 5), [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE]);
  // Asked again and again, with pauses between: no clipboard, no paste.
  const asks = calls.slice(5);
  assert.deepEqual(asks, Array(asks.length).fill(SNAPSHOT));
  assert.ok(asks.length >= 3 && asks.length <= 20, `${asks.length} asks`);
  assert.equal(await page.locator("#dictation .error").textContent(), sentence);
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test("a microphone that cannot be opened is reported, and the dictation goes on without a level", async () => {
  const { page, host } = await browser.openPage(desktop, {
    initScript: () => {
      navigator.mediaDevices.getUserMedia = () =>
        Promise.reject(new DOMException("Permission denied", "NotAllowedError"));
    },
  });
  await startDictation(page);
  await page.locator("#dictation .error").filter({ hasText: "The microphone could not be opened: Permission denied" }).waitFor();
  await page.locator("#dictation .state").filter({ hasText: "Listening…" }).waitFor();
  assert.equal(await meterValue(page), 0);
  await dictateButton(page).click();
  await page.locator("#dictation .state").filter({ hasText: "Pasted into Notes." }).waitFor();
  assert.equal(await page.locator("#dictation .error").isHidden(), true);
  assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE, SNAPSHOT, CLIPBOARD, PASTE]);
  await page.close();
});

test("each failing step shows what failed in words and ends the dictation", async (t) => {
  const NO_APP = "No running application with bundle ID: com.example.notes";
  const cases = [
    {
      name: "snapshot rejected",
      serve: ["FrontmostAppService.SnapshotFrontmostApp", reject("Service not found.")],
      error: "Could not see which application is in front: Service not found.",
      calls: [SNAPSHOT],
    },
    {
      name: "snapshot answered with bytes that do not decode",
      serve: ["FrontmostAppService.SnapshotFrontmostApp", reply(bytes("0a 05 41"))],
      error: "Could not see which application is in front: Failed to parse RPC response.",
      calls: [SNAPSHOT],
    },
    {
      name: "indicator not shown",
      serve: ["RecordingOverlayService.Show", reject("Method not found.")],
      error: "Could not show the recording indicator: Method not found.",
      calls: [SNAPSHOT, SHOW_LISTENING],
    },
    {
      name: "indicator not switched to transcribing, then hidden",
      serve: [
        "RecordingOverlayService.Show",
        (request) => (SHOW_PROCESSING.endsWith(hex(request)) ? reject("RPC canceled: callback destroyed without completion.") : reply()),
      ],
      error: "Could not show the indicator transcribing: RPC canceled: callback destroyed without completion.",
      calls: [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE],
    },
    {
      name: "indicator not hidden",
      serve: ["RecordingOverlayService.Hide", reject("Native RPC host is not available.")],
      error: "Could not hide the recording indicator: Native RPC host is not available.",
      calls: [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, HIDE],
    },
    {
      name: "restore rejected",
      serve: ["FrontmostAppService.RestoreFrontmostApp", reject("Failed to parse RPC request.")],
      error: "Could not bring Notes back to the front: Failed to parse RPC request.",
      calls: [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE],
    },
    {
      name: "restore reports the application gone",
      serve: ["FrontmostAppService.RestoreFrontmostApp", reply(bytes(stringField("12", NO_APP)))],
      error: `Could not bring Notes back to the front: ${NO_APP}`,
      calls: [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE],
    },
    {
      name: "snapshot rejected while waiting for the restored application",
      serve: ["FrontmostAppService.SnapshotFrontmostApp", [reply(bytes(NOTES)), reject("Native RPC host is not available.")]],
      error: "Could not see which application is in front: Native RPC host is not available.",
      calls: [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE, SNAPSHOT],
    },
    {
      name: "clipboard refused",
      serve: ["clipboard", reject("The clipboard cannot be written.")],
      error: "Could not put the transcript on the clipboard: The clipboard cannot be written.",
      calls: [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE, SNAPSHOT, CLIPBOARD],
    },
    {
      name: "paste rejected",
      serve: ["AutomationService.Paste", reject("Method Paste() not implemented.")],
      error: "Could not paste into Notes: Method Paste() not implemented.",
      calls: [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, RESTORE, SNAPSHOT, CLIPBOARD, PASTE],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, host, pageErrors } = await browser.openPage((host) => {
        desktop(host);
        const [name, answer] = c.serve;
        if (Array.isArray(answer)) host.serveInTurn(name, ...answer);
        else host.serve(name, answer);
      });
      await startDictation(page);
      await page.locator("[data-action=dictate]:enabled").waitFor();
      if ((await dictateButton(page).textContent()) === "Finish dictation") await dictateButton(page).click();
      await page.locator("#dictation .error").filter({ hasText: c.error }).waitFor();
      await host.until(() => dictationCalls(host).length >= c.calls.length);
      await page.locator("[data-action=dictate]:enabled", { hasText: "Start dictation" }).waitFor();
      assert.equal(await page.locator("#dictation .error").textContent(), c.error);
      assert.deepEqual(dictationCalls(host), c.calls);
      assert.equal(await meterValue(page), 0);
      assert.deepEqual(pageErrors, []);
      await page.close();
    });
  }
});
