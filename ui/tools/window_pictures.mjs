// Pictures of the window in its main states, for the documentation: the built page in Debian's
// Chromium at the window's size (800x640), over the page tests' stand-in host, driven as a user
// would drive it. No part of the page or of its tests.
//
//   node build.mjs && node tools/window_pictures.mjs [--out DIR]     DIR defaults to ../docs/images
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { chromium } from "playwright-core";
import { startPageServer, toneWav } from "../tests/support/browser.mjs";
import { FIRST_TRANSCRIPT_TIME, FakeHost, bytes, reply } from "../tests/support/fake_host.mjs";
import { MAIL, desktop, pageConnected, statusShows, stringField } from "../tests/support/desktop.mjs";

const { values } = parseArgs({ options: { out: { type: "string" } } });
const outDir = resolve(values.out ?? fileURLToPath(new URL("../../docs/images", import.meta.url)));

const HISTORY = [
  { id: 3, time: FIRST_TRANSCRIPT_TIME - 600_000, text: "Thanks, see you at the station at nine.", application: "Mail", outcome: "pasted" },
  { id: 2, time: FIRST_TRANSCRIPT_TIME - 1_260_000, text: "Buy milk, bread and coffee on the way home.", application: "Notes", outcome: "unconfirmed" },
  { id: 1, time: FIRST_TRANSCRIPT_TIME - 4_000_000, text: "Move the review to Thursday afternoon.", application: "Calendar", outcome: "failed" },
];

const scratch = mkdtempSync(join(tmpdir(), "ondrel-pictures-"));
const wav = join(scratch, "tone.wav");
writeFileSync(wav, toneWav());
const server = await startPageServer();
const context = await chromium.launchPersistentContext(join(scratch, "profile"), {
  executablePath: "/usr/bin/chromium",
  headless: true,
  viewport: { width: 800, height: 640 },
  args: ["--no-sandbox", "--disable-gpu", "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream", `--use-file-for-fake-audio-capture=${wav}`],
});

/** A page over a stand-in host arranged by `arrange`, connected; its recogniser hears TRANSCRIPT. */
async function open(arrange, { colorScheme = "light" } = {}) {
  const page = await context.newPage();
  await page.emulateMedia({ colorScheme, reducedMotion: "reduce" });
  const host = new FakeHost();
  desktop(host, MAIL);
  host.previous = MAIL.previous;
  // New transcripts come after those the history holds.
  host.nextTranscriptId = 4;
  arrange(host);
  await host.attach(page);
  await page.goto(`${server.origin}/index.html`);
  await pageConnected(page, host);
  await page.locator("#permissions[aria-busy=false]").waitFor({ state: "attached" });
  return { page, host };
}

async function picture(page, name, options = {}) {
  await page.evaluate(() => document.activeElement?.blur());
  await page.screenshot({ path: join(outDir, name), ...options });
  await page.close();
  console.log(join(outDir, name));
}

/** A dictation from the shortcut up to `state`. */
async function dictate(page, host, state) {
  host.pressShortcut();
  await statusShows(page, "listening");
  if (state === "listening") {
    await page.locator("#heard:not(.empty)").waitFor();
    await page.waitForFunction(() => document.getElementById("level").value > 0.5);
    return;
  }
  host.releaseShortcut();
  await statusShows(page, state);
}

try {
  {
    const { page } = await open(() => {});
    await picture(page, "window-ready.png");
  }
  {
    const { page, host } = await open(() => {});
    await dictate(page, host, "listening");
    await picture(page, "window-listening.png");
  }
  {
    const { page, host } = await open((host) => (host.app.history = structuredClone(HISTORY.slice(1))));
    await dictate(page, host, "pasted");
    await picture(page, "window-pasted.png");
  }
  {
    const { page, host } = await open((host) => (host.pasteConfirmation = { fetched: false, clipboardRestored: false, restoreProblem: "" }));
    await dictate(page, host, "unconfirmed");
    await picture(page, "window-unconfirmed.png");
  }
  {
    const { page, host } = await open((host) =>
      host.serve(
        "FrontmostAppService.RestoreFrontmostApp",
        reply(bytes(stringField("12", "No running application with bundle ID: com.example.mail"))),
      ),
    );
    await dictate(page, host, "failed");
    await picture(page, "window-failed.png");
  }
  {
    const { page } = await open((host) => (host.app.history = structuredClone(HISTORY)));
    await page.locator("#history .entry").nth(2).waitFor();
    await page.locator(".tabs").evaluate((tabs) => window.scrollTo(0, tabs.offsetTop - 16));
    await picture(page, "window-history.png");
  }
  {
    const { page } = await open((host) => (host.saveRefusal = "Ctrl+Alt+X is already taken by another application; choose another shortcut."));
    await page.getByRole("tab", { name: "Settings" }).click();
    await page.locator("#setting-shortcut:enabled").waitFor();
    await page.getByLabel("Shortcut", { exact: true }).fill("Ctrl+Alt+X");
    await page.getByRole("button", { name: "Save" }).click();
    await page.locator("#settings [data-error-for=shortcut]:not([hidden])").waitFor();
    await page.locator(".tabs").evaluate((tabs) => window.scrollTo(0, tabs.offsetTop - 16));
    await picture(page, "window-settings.png");
  }
  {
    const { page, host } = await open((host) => (host.app.history = structuredClone(HISTORY.slice(1))), { colorScheme: "dark" });
    await dictate(page, host, "pasted");
    await picture(page, "window-dark.png");
  }
} finally {
  await context.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}
