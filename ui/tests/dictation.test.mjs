// The dictation control: where a dictation's text goes (the application in front for the
// shortcut, the one before Ondrel for the window's button and the tray), the shortcut held or
// pressed twice, the words and level heard while it listens, delivery by paste or clipboard with
// the paste confirmed, the states it shows and reports, and every kind of failure in words with
// the transcript (or the words heard until a failure) kept in the history.
import { test } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./support/browser.mjs";
import { bytes, reject, reply } from "./support/fake_host.mjs";
import {
  CONFIRM,
  HEARD_SO_FAR,
  HIDE,
  MAIL,
  NOTES,
  ONDREL,
  PASTE,
  PREVIOUS,
  SHOW_LISTENING,
  SHOW_PROCESSING,
  SNAPSHOT,
  TRANSCRIPT,
  addOf,
  clipboardOf,
  desktop,
  dictationCalls,
  outcomeOf,
  pageConnected,
  restoreOf,
  statusShows,
  stringField,
} from "./support/desktop.mjs";
import { serveMicrophone } from "./support/speech_service.mjs";

const browser = useBrowser();

const dictateButton = (page) => page.locator("[data-action=dictate]");
const meterValue = (page) => page.locator("#level").evaluate((meter) => meter.value);
const message = (page) => page.locator("#dictation .message").textContent();
const problems = (page) => page.locator("#dictation .problems li").allTextContents();
const heard = (page) => page.locator("#heard").textContent();

/** Opens the page on `arrange`d host and waits until it is connected. */
async function openDictation(arrange) {
  const opened = await browser.openPage(arrange);
  await pageConnected(opened.page, opened.host);
  return opened;
}

/** The calls of a paste into `app` once the recogniser finished, the transcript added as `id`. */
const pasteInto = (app, id = 1) => [
  SHOW_PROCESSING,
  addOf(app),
  HIDE,
  restoreOf(app),
  SNAPSHOT,
  clipboardOf(TRANSCRIPT),
  PASTE,
  CONFIRM,
  outcomeOf(id, "pasted"),
];

test("the window's button dictates into the application in front before Ondrel", async (t) => {
  const cases = [
    { name: "the previous application is known", previous: MAIL, front: MAIL, starts: [PREVIOUS, SHOW_LISTENING], into: MAIL },
    { name: "none is known: the one in front", previous: null, front: NOTES, starts: [PREVIOUS, SNAPSHOT, SHOW_LISTENING], into: NOTES },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, host, pageErrors } = await openDictation((host) => {
        desktop(host, c.front);
        host.previous = c.previous?.previous ?? null;
      });
      await dictateButton(page).click();
      await statusShows(page, "listening", `The text will go to ${c.into.previous.appName}.`);
      assert.equal(await dictateButton(page).textContent(), "Finish dictation");
      assert.deepEqual(dictationCalls(host), c.starts);
      // The words and the level the recogniser answers show while it listens.
      await page.locator("#heard").filter({ hasText: HEARD_SO_FAR }).waitFor();
      await page.waitForFunction(() => Math.abs(document.getElementById("level").value - 0.8) < 1e-6);

      await dictateButton(page).click();
      await statusShows(page, "pasted", `Pasted into ${c.into.previous.appName}.`);
      assert.deepEqual(dictationCalls(host), [...c.starts, ...pasteInto(c.into)]);
      assert.deepEqual(host.reported, ["ready", "starting", "listening", "transcribing", "pasted"]);
      assert.equal(await page.locator("#dictation .state").textContent(), "Pasted");
      assert.equal(await meterValue(page), 0);
      assert.equal(await heard(page), TRANSCRIPT);
      assert.equal(await dictateButton(page).textContent(), "Start dictation");
      // Everything the microphone recorded was fed, then the session finished.
      assert.deepEqual(host.speech.finished, [7n]);
      assert.deepEqual(host.speech.cancelled, []);
      // The history follows the host's changes: the transcript, pasted.
      await page.locator("#history .entry[data-outcome=pasted]").waitFor();
      assert.equal(await page.locator("#history .entry .text").textContent(), TRANSCRIPT);
      assert.deepEqual(pageErrors, []);
      await page.close();
    });
  }
});

test("held, the shortcut dictates into the application in front, without Ondrel's window", async () => {
  const { page, host, pageErrors } = await openDictation(desktop);
  assert.equal(await page.locator("#dictation .hint").textContent(), "Hold Ctrl+Alt+Space and speak");
  host.pressShortcut();
  await statusShows(page, "listening", "The text will go to Notes.");
  assert.equal(await page.locator("#dictation .hint").textContent(), "Release Ctrl+Alt+Space when you are done.");
  host.pressShortcut(); // the key repeating while held
  host.releaseShortcut();
  await statusShows(page, "pasted", "Pasted into Notes.");
  assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING, ...pasteInto(NOTES)]);
  host.releaseShortcut(); // a release between dictations does nothing
  host.pressShortcut();
  await statusShows(page, "listening");
  assert.deepEqual(dictationCalls(host).slice(-2), [SNAPSHOT, SHOW_LISTENING]);
  assert.deepEqual(pageErrors, []);
  await page.close();
});

test("released before the dictation listens, the shortcut finishes it once it does", async () => {
  let answerSnapshot;
  const { page, host } = await openDictation((host) => {
    desktop(host);
    host.serveInTurn(SNAPSHOT, () => new Promise((answer) => (answerSnapshot = answer)), reply(bytes(NOTES.snapshot)));
  });
  host.pressShortcut();
  await host.until(() => answerSnapshot !== undefined);
  host.releaseShortcut();
  await statusShows(page, "starting");
  answerSnapshot(reply(bytes(NOTES.snapshot)));
  await statusShows(page, "pasted", "Pasted into Notes.");
  assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING, ...pasteInto(NOTES)]);
  assert.deepEqual(host.reported, ["ready", "starting", "listening", "transcribing", "pasted"]);
  await page.close();
});

test("in toggle mode a press starts, the next press finishes once its keys are up again", async () => {
  const { page, host } = await openDictation((host) => {
    desktop(host);
    host.app.settings.shortcutMode = "toggle";
    host.app.settings.shortcut = "Ctrl+Alt+D";
  });
  await page.locator("#dictation .hint").filter({ hasText: "Press Ctrl+Alt+D to start, again to finish" }).waitFor();
  host.pressShortcut();
  await statusShows(page, "listening");
  host.releaseShortcut();
  // Once the release is delivered, a finish it started would show at once.
  await host.outbox;
  assert.equal(await page.locator("#dictation").getAttribute("data-state"), "listening");
  assert.equal(await page.locator("#dictation .hint").textContent(), "Press Ctrl+Alt+D again when you are done.");
  host.pressShortcut();
  // Nothing is pasted while the keys are down: the desktop would hand the paste's keystroke to the
  // shortcut.
  await host.outbox;
  assert.equal(await page.locator("#dictation").getAttribute("data-state"), "listening");
  host.releaseShortcut();
  await statusShows(page, "pasted", "Pasted into Notes.");
  assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING, ...pasteInto(NOTES)]);
  await page.close();
});

test("the tray's menu starts a dictation for the application before Ondrel, and finishes it", async () => {
  const { page, host } = await openDictation((host) => {
    desktop(host, MAIL);
    host.previous = MAIL.previous;
  });
  host.requestToggle();
  await statusShows(page, "listening", "The text will go to Mail.");
  host.requestToggle();
  await statusShows(page, "pasted", "Pasted into Mail.");
  assert.deepEqual(dictationCalls(host), [PREVIOUS, SHOW_LISTENING, ...pasteInto(MAIL)]);
  await page.close();
});

test("copy only puts the text on the clipboard and brings nothing to the front", async () => {
  const { page, host } = await openDictation((host) => {
    desktop(host);
    host.app.settings.delivery = "copy";
  });
  host.pressShortcut();
  await statusShows(page, "listening");
  host.releaseShortcut();
  await statusShows(page, "copied", "The text is on the clipboard: paste it where you want it.");
  assert.deepEqual(dictationCalls(host), [
    SNAPSHOT,
    SHOW_LISTENING,
    SHOW_PROCESSING,
    addOf(NOTES),
    HIDE,
    clipboardOf(TRANSCRIPT),
    outcomeOf(1, "copied"),
  ]);
  assert.deepEqual(host.reported.slice(-1), ["copied"]);
  await page.close();
});

test("a paste no application fetched is unconfirmed, and a clipboard not given back is said", async () => {
  const { page, host } = await openDictation((host) => {
    desktop(host);
    host.pasteConfirmation = { fetched: false, clipboardRestored: false, restoreProblem: "The clipboard changed meanwhile." };
  });
  host.pressShortcut();
  await statusShows(page, "listening");
  host.releaseShortcut();
  await statusShows(page, "unconfirmed", "Notes did not take the text. It is on the clipboard and in the history.");
  assert.equal(await page.locator("#dictation .state").textContent(), "Not confirmed");
  assert.deepEqual(dictationCalls(host).slice(-2), [CONFIRM, outcomeOf(1, "unconfirmed")]);
  assert.deepEqual(await problems(page), ["What was on the clipboard before could not be put back: The clipboard changed meanwhile."]);
  await page.locator("#history .entry[data-outcome=unconfirmed] .outcome").filter({ hasText: "Not confirmed" }).waitFor();
  await page.close();
});

test("an empty transcript brings the application back but keeps and pastes nothing", async () => {
  const { page, host } = await openDictation((host) => desktop(host, NOTES, { finalText: "" }));
  host.pressShortcut();
  await statusShows(page, "listening");
  host.releaseShortcut();
  await statusShows(page, "ready", "Nothing was heard, so nothing was pasted.");
  assert.equal(await heard(page), "Your words appear here as you speak.");
  assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, HIDE, restoreOf(NOTES)]);
  await page.close();
});

test("the paste waits until the restored application is in front, and gives up after a while", async (t) => {
  await t.test("it comes after two asks", async () => {
    const { page, host } = await openDictation((host) => {
      desktop(host);
      host.serveInTurn(SNAPSHOT, reply(bytes(NOTES.snapshot)), reply(bytes(ONDREL.snapshot)), reply(bytes(ONDREL.snapshot)), reply(bytes(NOTES.snapshot)));
    });
    host.pressShortcut();
    await statusShows(page, "listening");
    host.releaseShortcut();
    await statusShows(page, "pasted", "Pasted into Notes.");
    assert.deepEqual(dictationCalls(host).slice(5, 10), [restoreOf(NOTES), SNAPSHOT, SNAPSHOT, SNAPSHOT, clipboardOf(TRANSCRIPT)]);
    await page.close();
  });
  await t.test("it never comes", async () => {
    const { page, host } = await openDictation((host) => {
      desktop(host);
      host.serveInTurn(SNAPSHOT, reply(bytes(NOTES.snapshot)), reply(bytes(ONDREL.snapshot)));
    });
    host.pressShortcut();
    await statusShows(page, "listening");
    host.releaseShortcut();
    await statusShows(page, "failed", "Notes did not come back to the front: nothing was pasted. The text is kept in the history.");
    const calls = dictationCalls(host);
    assert.deepEqual(calls.slice(0, 6), [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, addOf(NOTES), HIDE, restoreOf(NOTES)]);
    const asks = calls.slice(6, -1);
    assert.deepEqual(asks, Array(asks.length).fill(SNAPSHOT));
    assert.ok(asks.length >= 3 && asks.length <= 20, `${asks.length} asks`);
    assert.equal(calls.at(-1), outcomeOf(1, "failed"));
    await page.close();
  });
});

test("problems beside the dictation are shown and the dictation goes on", async () => {
  const { page, host } = await openDictation((host) => {
    desktop(host);
    host.historyProblem = "The history could not be written to /home/u/.local/share/ondrel/history.json: No space left on device.";
  });
  await dictateButton(page).click();
  await statusShows(page, "listening");
  await dictateButton(page).click();
  await statusShows(page, "pasted", "Pasted into Notes.");
  assert.deepEqual(await problems(page), [`The history could not be saved: ${host.historyProblem}`]);
  // A new dictation starts afresh: only its own problems show.
  await dictateButton(page).click();
  await statusShows(page, "listening");
  assert.deepEqual(await problems(page), []);
  await page.close();
});

test("without a microphone it may use, a dictation says so and listens to nothing", async (t) => {
  const cases = [
    {
      name: "the host finds no microphone",
      arrange: (host) => serveMicrophone(host, { inputFound: false }),
      message: "No microphone found: connect one, then dictate again.",
    },
    {
      name: "the engine refuses to record",
      arrange: (host) => host.serve("MicrophoneService.GetMicrophone", reject("Service not found.")),
      refuse: "NotAllowedError",
      message: "Ondrel is not allowed to use the microphone.",
    },
    {
      name: "the engine finds no device",
      arrange: (host) => host.serve("MicrophoneService.GetMicrophone", reject("Service not found.")),
      refuse: "NotFoundError",
      message: "No microphone found: connect one, then dictate again.",
    },
    {
      name: "the recogniser cannot start",
      arrange: (host) => desktop(host, NOTES, { startRejection: "The English speech model is missing: install pocketsphinx-en-us." }),
      message: "Speech recognition could not start: The English speech model is missing: install pocketsphinx-en-us.",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, host, pageErrors } = await openDictation((host) => {
        desktop(host);
        c.arrange(host);
      });
      if (c.refuse) {
        await page.evaluate((name) => {
          navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException("Refused.", name));
        }, c.refuse);
      }
      host.pressShortcut();
      await statusShows(page, "failed", c.message);
      await host.until(() => dictationCalls(host).length === 3);
      // The indicator came at once, and went once the microphone could not be opened.
      assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING, HIDE]);
      assert.deepEqual(host.speech.chunks, []);
      // A session that started beside the microphone's opening was ended at once.
      assert.equal(host.speech.cancelled.length, c.refuse ? 1 : 0);
      assert.equal(await dictateButton(page).textContent(), "Start dictation");
      host.releaseShortcut();
      assert.deepEqual(pageErrors, []);
      await page.close();
    });
  }
});

test("a listening that breaks off ends the dictation at once, keeping the words heard until then", async () => {
  const { page, host } = await openDictation((host) =>
    desktop(host, NOTES, { feedRejection: { at: 3, text: "The audio is not whole 16-bit samples." } }),
  );
  host.pressShortcut();
  const message = "Speech recognition stopped: The audio is not whole 16-bit samples. What was heard until then is kept in the history.";
  // Failed while the shortcut is still held: the user learns it without letting go.
  await statusShows(page, "failed", message);
  assert.deepEqual(dictationCalls(host), [SNAPSHOT, SHOW_LISTENING, SHOW_PROCESSING, addOf(NOTES, HEARD_SO_FAR), outcomeOf(1, "failed"), HIDE]);
  assert.equal(await heard(page), HEARD_SO_FAR);
  assert.deepEqual(host.speech.cancelled, [7n]);
  assert.deepEqual(host.speech.finished, []);
  await page.locator("#history .entry[data-outcome=failed] .text").filter({ hasText: HEARD_SO_FAR }).waitFor();
  host.releaseShortcut();
  await page.close();
});

test("each failing step ends the dictation with a plain sentence, the text kept in the history", async (t) => {
  const NO_APP = "No running application with bundle ID: com.example.notes";
  const KEPT = " The text is kept in the history.";
  const started = [SNAPSHOT, SHOW_LISTENING];
  const added = [...started, SHOW_PROCESSING, addOf(NOTES)];
  const cases = [
    {
      name: "the application in front cannot be seen",
      serve: [SNAPSHOT, reject("Service not found.")],
      message: "Could not see which application is in front: this version of Ondrel cannot do that.",
      calls: [SNAPSHOT],
    },
    {
      name: "the application in front is unreadable",
      serve: [SNAPSHOT, reply(bytes("0a 05 41"))],
      message: "Could not see which application is in front: Ondrel and the desktop did not understand each other.",
      calls: [SNAPSHOT],
    },
    {
      name: "the indicator cannot be shown",
      serve: ["RecordingOverlayService.Show", reject("Native RPC host is not available.")],
      message: "Could not show the recording indicator: Ondrel is not connected to the desktop.",
      calls: started,
    },
    {
      name: "the indicator cannot be hidden",
      serve: [HIDE, reject("RPC canceled: callback destroyed without completion.")],
      message: `Could not hide the recording indicator: the desktop gave no answer.${KEPT}`,
      calls: [...added, HIDE, outcomeOf(1, "failed"), HIDE],
    },
    {
      name: "the application quit",
      serve: ["FrontmostAppService.RestoreFrontmostApp", reply(bytes(stringField("12", NO_APP)))],
      message: `Notes is no longer running: nothing was pasted.${KEPT}`,
      calls: [...added, HIDE, restoreOf(NOTES), outcomeOf(1, "failed")],
    },
    {
      name: "the application is not found",
      serve: ["FrontmostAppService.RestoreFrontmostApp", reply(bytes(stringField("12", "Application not found")))],
      message: `Notes could not be found: nothing was pasted.${KEPT}`,
      calls: [...added, HIDE, restoreOf(NOTES), outcomeOf(1, "failed")],
    },
    {
      name: "the restore is rejected",
      serve: ["FrontmostAppService.RestoreFrontmostApp", reject("Native RPC host is not available.")],
      message: `Could not bring Notes back to the front: Ondrel is not connected to the desktop.${KEPT}`,
      calls: [...added, HIDE, restoreOf(NOTES), outcomeOf(1, "failed")],
    },
    {
      name: "the clipboard refuses the text",
      serve: ["clipboard", reject("The clipboard cannot be written.")],
      message: `Could not put the text on the clipboard, so nothing was pasted: The clipboard cannot be written.${KEPT}`,
      calls: [...added, HIDE, restoreOf(NOTES), SNAPSHOT, clipboardOf(TRANSCRIPT), outcomeOf(1, "failed")],
    },
    {
      name: "the paste is rejected",
      serve: [PASTE, reject("Method Paste() not implemented.")],
      message: `Could not paste into Notes: this version of Ondrel cannot do that.${KEPT}`,
      calls: [...added, HIDE, restoreOf(NOTES), SNAPSHOT, clipboardOf(TRANSCRIPT), PASTE, outcomeOf(1, "failed")],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, host, pageErrors } = await openDictation((host) => {
        desktop(host);
        host.serve(...c.serve);
      });
      host.pressShortcut();
      await page.locator("#dictation[data-state=listening], #dictation[data-state=failed]").waitFor();
      host.releaseShortcut();
      await statusShows(page, "failed", c.message);
      await host.until(() => dictationCalls(host).length >= c.calls.length);
      assert.equal(await message(page), c.message);
      assert.deepEqual(dictationCalls(host), c.calls);
      assert.equal(host.reported.at(-1), "failed");
      assert.equal(await meterValue(page), 0);
      assert.equal(await dictateButton(page).textContent(), "Start dictation");
      assert.deepEqual(pageErrors, []);
      await page.close();
    });
  }
});

test("a snapshot of no application at all is restored with a sentence that says so", async () => {
  const { page, host } = await openDictation((host) => {
    desktop(host);
    host.serveInTurn(SNAPSHOT, reply());
    host.serve("FrontmostAppService.RestoreFrontmostApp", reply(bytes(stringField("12", "No running application with bundle ID: "))));
  });
  host.pressShortcut();
  await statusShows(page, "listening", "The text will go to the application that was in front.");
  host.releaseShortcut();
  await statusShows(page, "failed", "No application was in front when the dictation started: nothing was pasted. The text is kept in the history.");
  // The history names no application: none was known.
  assert.ok(dictationCalls(host).includes(`app.addTranscript : ${TRANSCRIPT}`));
  await page.close();
});
