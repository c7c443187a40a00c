// Opens the built page in Debian's Chromium, driven by playwright-core, over a FakeHost. The page is
// served from 127.0.0.1 by a small static server; the microphone is Chromium's fake capture device
// playing a tone from a WAV file this module writes.
import { after, before } from "node:test";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium } from "playwright-core";
import { distDir } from "./built.mjs";
import { FakeHost } from "./fake_host.mjs";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".map": "application/json",
};

/** One second of a 440 Hz tone at half of full scale, 16-bit mono PCM at 48 kHz. */
export function toneWav() {
  const rate = 48000;
  const samples = Buffer.alloc(rate * 2);
  for (let i = 0; i < rate; i++) {
    samples.writeInt16LE(Math.round(0.5 * 32767 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + samples.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(samples.length, 40);
  return Buffer.concat([header, samples]);
}

/** Serves the built page from 127.0.0.1 on a free port; `origin` is its address, close() stops it. */
export async function startPageServer() {
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://127.0.0.1").pathname;
    const file = normalize(join(distDir, path === "/" ? "index.html" : path));
    let body;
    try {
      if (!file.startsWith(distDir)) throw new Error("outside the page");
      body = readFileSync(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => server.close(done)),
  };
}

/**
 * Starts the server and the browser before the file's tests and stops both after them. Returns an
 * object whose openPage() gives a fresh page over a fresh FakeHost, and whose `requests` lists every
 * URL the browser asked for.
 */
export function useBrowser() {
  const session = { requests: [], origin: "" };
  let server;
  let context;
  let scratch;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "ondrel-ui-"));
    const wav = join(scratch, "tone.wav");
    writeFileSync(wav, toneWav());

    server = await startPageServer();
    session.origin = server.origin;

    context = await chromium.launchPersistentContext(join(scratch, "profile"), {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--use-fake-ui-for-media-stream",
        "--use-fake-device-for-media-stream",
        `--use-file-for-fake-audio-capture=${wav}`,
      ],
    });
    context.on("request", (request) => session.requests.push(request.url()));
  });

  after(async () => {
    await context?.close();
    await server?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  /**
   * A fresh page, its FakeHost arranged by `arrange(host)` before the page loads. `withHost: false`
   * opens the page as a plain browser would, without the engine's channel; `initScript` runs in the
   * page before its own scripts.
   */
  session.openPage = async (arrange = () => {}, { withHost = true, initScript } = {}) => {
    const page = await context.newPage();
    const host = new FakeHost();
    arrange(host);
    if (withHost) await host.attach(page);
    if (initScript) await page.addInitScript(initScript);
    const pageErrors = [];
    page.on("pageerror", (error) => pageErrors.push(error));
    await page.goto(`${session.origin}/index.html`);
    return { page, host, pageErrors };
  };

  /**
   * Adds the engine tests' channel client (modules/host_channel.js: the page's bridge module as a
   * second client of the page's channel) to `page`, as `ondrelTestClient`.
   */
  session.injectTestClient = (page) => page.evaluate(`${testClient}\n;undefined`);

  return session;
}

const testClient = readFileSync(join(distDir, "../modules/host_channel.js"), "utf8");
