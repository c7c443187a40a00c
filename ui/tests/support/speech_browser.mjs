// Page tests of dictation's listening (src/speech/listening.ts) in Debian's Chromium: the built page
// served from 127.0.0.1 over a FakeHost, with a stand-in for the native library's speech
// recognition service and the host's microphone service (speech_service.mjs), and a microphone of
// Chromium's own that plays a sentence flite speaks at test time, once (or no microphone at all).
import { after, before } from "node:test";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium } from "playwright-core";
import { distDir } from "./built.mjs";
import { FakeHost } from "./fake_host.mjs";

/** The page's listening module for page scripts, `ondrelSpeech`, and the tests' channel client. */
const listeningScript = readFileSync(join(distDir, "../modules/speech_listening.js"), "utf8");
const testClient = readFileSync(join(distDir, "../modules/host_channel.js"), "utf8");

/** A WAV file's 16-bit mono samples and rate (the canonical 44-byte header flite writes). */
export function readWav(path) {
  const file = readFileSync(path);
  const rate = file.readUInt32LE(24);
  const dataAt = file.indexOf("data", 12) + 8;
  const samples = new Int16Array(file.buffer.slice(file.byteOffset + dataAt, file.byteOffset + file.length));
  return { rate, samples };
}

/** Speaks `sentence` with flite's voice slt (16 kHz) into `path`. */
export function speak(sentence, path) {
  execFileSync("flite", ["-voice", "slt", "-t", sentence, "-o", path]);
}

/** Runs in the page before its scripts: keeps every stream getUserMedia gives, to see them released. */
function keepStreams() {
  const devices = navigator.mediaDevices;
  const open = devices.getUserMedia.bind(devices);
  window.__streams = [];
  devices.getUserMedia = async (constraints) => {
    const stream = await open(constraints);
    window.__streams.push(stream);
    return stream;
  };
}

/**
 * Starts the page's server and a Chromium before the file's tests, and stops both after them.
 * `microphone` is a sentence its microphone plays once when opened, or null for a Chromium with no
 * microphone at all. Returns { wav, openPage(arrange) }: openPage gives a fresh page over a fresh
 * FakeHost that `arrange(host)` prepares, with the channel client and `ondrelSpeech` in it.
 */
export function useSpeechBrowser({ microphone: sentence }) {
  const session = {};
  let server;
  let browser;
  let scratch;

  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "ondrel-speech-"));
    server = createServer((request, response) => {
      const path = new URL(request.url, "http://127.0.0.1").pathname;
      const file = normalize(join(distDir, path === "/" ? "index.html" : path));
      const type = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" }[extname(file)];
      try {
        if (!file.startsWith(distDir)) throw new Error("outside the page");
        response.writeHead(200, { "Content-Type": type ?? "application/octet-stream" }).end(readFileSync(file));
      } catch {
        response.writeHead(404).end();
      }
    });
    await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
    session.origin = `http://127.0.0.1:${server.address().port}`;
    const args = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"];
    if (sentence) {
      session.wav = join(scratch, "sentence.wav");
      speak(sentence, session.wav);
      args.push("--use-fake-device-for-media-stream", `--use-file-for-fake-audio-capture=${session.wav}%noloop`);
    }
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  });

  after(async () => {
    await browser?.close();
    await new Promise((done) => (server ? server.close(done) : done()));
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  session.openPage = async (arrange = () => {}) => {
    // A context of its own for each page, closed with it.
    const context = await browser.newContext();
    const page = await context.newPage();
    const host = new FakeHost();
    arrange(host);
    await host.attach(page);
    await page.addInitScript(keepStreams);
    const pageErrors = [];
    page.on("pageerror", (error) => pageErrors.push(error));
    await page.goto(`${session.origin}/index.html`);
    await page.evaluate(`${testClient}\n;${listeningScript}\n;undefined`);
    return { page, host, pageErrors, close: () => context.close() };
  };

  return session;
}
