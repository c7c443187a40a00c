// Dictation's ears: the microphone's sound, captured in the page, goes to the native library's
// speech recognition service as it comes, and its words come back while the user speaks.
//
//   const listening = await startListening(bridge, { onPartial, onLevel, onFailure });
//   ...
//   const text = await listening.finish();    // or: await listening.cancel();
//
// getUserMedia opens the microphone (the browser's own processing of it off: no echo cancellation,
// noise suppression or gain control, which would change what the recogniser hears); an audio
// worklet (capture_worklet.ts) averages its channels, resamples them to 16 kHz and cuts 100 ms
// chunks of 16-bit PCM, which are fed to SpeechRecognitionService.Feed one at a time, in the order
// they were recorded, each once the previous one is answered. The session's Start runs while the
// microphone opens; what is recorded meanwhile waits and is fed first. Each Feed's answer gives the
// words so far and the chunk's level to the callbacks.
//
// Before it opens anything it asks the host's MicrophoneService whether there is a microphone:
// with none it fails with NO_MICROPHONE and starts nothing. A host that does not offer the service
// leaves it to getUserMedia, whose NotFoundError means the same.
//
// The session's owner is left empty: the host names the page's sessions itself and cancels them
// when the page unloads or reloads, so a page that goes away mid-dictation leaves nothing running.
import { MicrophoneService, type MicrophoneAvailability } from "gen:microphone_pb.js";
import { SpeechRecognitionService } from "gen:speech_recognition_pb.js";
import type { HostBridge } from "../bridge/host_bridge.js";
import { rejectionText } from "../bridge/rejection.js";
import { callMethod } from "../bridge/service_client.js";
import {
  CAPTURE_PROCESSOR,
  CAPTURE_WORKLET_FILE,
  CHUNK_SAMPLES,
  SPEECH_SAMPLE_RATE,
  type CaptureOptions,
  type FromCapture,
  type ToCapture,
} from "./capture_protocol.js";

/** The failure of a dictation that cannot start because the system has no microphone. */
export const NO_MICROPHONE = "No microphone found";

/** The failure of a dictation that cannot start because recording is not allowed. */
export const MICROPHONE_NOT_ALLOWED = "Ondrel is not allowed to use the microphone.";

/** Why a dictation could not start or went wrong while listening; `message` is the sentence to show. */
export class ListeningFailed extends Error {
  override name = "ListeningFailed";
}

/** What a listening reports while it lasts. Each runs on the page's thread; what it throws is reported as a page error. */
export interface ListeningCallbacks {
  /** The words recognised so far, after each chunk; later chunks may change them. */
  onPartial?: (text: string) => void;
  /** The loudness of each chunk, from 0 (silence) to 1 (full scale), for a meter. */
  onLevel?: (level: number) => void;
  /**
   * The listening failed on its own (the microphone went, the recogniser refused the audio): the
   * microphone is released and the session ended; finish() rejects with the same failure.
   */
  onFailure?: (failure: ListeningFailed) => void;
}

export interface ListeningOptions {
  /** The spoken language as a language tag; empty (the default) is the recogniser's, US English. */
  language?: string;
  /** Cancels a start still under way: startListening then rejects and leaves nothing open. */
  signal?: AbortSignal;
  /** Where the worklet's script is, relative to the page; the bundle's own file by default. */
  workletUrl?: string;
}

/** A dictation that listens, from startListening until finish() or cancel(). */
export interface Listening {
  /**
   * Ends the dictation's audio: the microphone is released at once, what was recorded is
   * recognised, and the final text is answered. Rejects with ListeningFailed when the listening
   * failed or the recogniser could not finish. Once only.
   */
  finish(): Promise<string>;
  /** Abandons the dictation: releases the microphone and ends the session. Never rejects. */
  cancel(): Promise<void>;
}

type Bridge = Pick<HostBridge, "invoke">;

/**
 * Opens the microphone and a speech recognition session and starts feeding it. Rejects with
 * ListeningFailed (NO_MICROPHONE when there is none) and then leaves nothing open.
 */
export async function startListening(
  bridge: Bridge,
  callbacks: ListeningCallbacks = {},
  { language = "", signal, workletUrl = CAPTURE_WORKLET_FILE }: ListeningOptions = {},
): Promise<Listening> {
  const cancelled = () => new ListeningFailed("The dictation was cancelled before it started listening.");
  const microphone = await hostMicrophone(bridge);
  if (microphone && !microphone.inputFound) throw new ListeningFailed(NO_MICROPHONE);
  if (microphone && !microphone.captureAllowed) throw new ListeningFailed(MICROPHONE_NOT_ALLOWED);
  if (signal?.aborted) throw cancelled();

  const listening = new FeedingListening(bridge, callbacks);
  const [capture, started] = await Promise.allSettled([
    openCapture((message) => listening.receive(message), workletUrl),
    callMethod(bridge, SpeechRecognitionService.method.start, { language, sampleRate: SPEECH_SAMPLE_RATE }),
  ]);
  if (capture.status === "fulfilled" && started.status === "fulfilled" && !signal?.aborted) {
    listening.begin(capture.value, started.value.session);
    return listening;
  }
  if (capture.status === "fulfilled") releaseCapture(capture.value);
  if (started.status === "fulfilled") await cancelSession(bridge, started.value.session);
  if (capture.status === "rejected") throw new ListeningFailed(microphoneProblem(capture.reason));
  if (started.status === "rejected") {
    throw new ListeningFailed(`Speech recognition could not start: ${rejectionText(started.reason)}`);
  }
  throw cancelled();
}

/** What the host says of the microphone, or undefined where it cannot tell (it offers no such service). */
async function hostMicrophone(bridge: Bridge): Promise<MicrophoneAvailability | undefined> {
  try {
    return await callMethod(bridge, MicrophoneService.method.getMicrophone);
  } catch {
    return undefined;
  }
}

/** A getUserMedia or Web Audio failure in words. */
function microphoneProblem(reason: unknown): string {
  const name = reason instanceof DOMException ? reason.name : "";
  if (name === "NotFoundError" || name === "OverconstrainedError") return NO_MICROPHONE;
  if (name === "NotAllowedError" || name === "SecurityError") return MICROPHONE_NOT_ALLOWED;
  return `The microphone could not be opened: ${rejectionText(reason)}`;
}

/** The microphone's sound on its way to the worklet. */
interface Capture {
  stream: MediaStream;
  context: AudioContext;
  node: AudioWorkletNode;
}

/**
 * Makes the audio graph first and opens the microphone last, then connects it in the same turn:
 * what the microphone records before it is connected is lost, and a word spoken at once would
 * lose its start.
 */
async function openCapture(receive: (message: FromCapture) => void, workletUrl: string): Promise<Capture> {
  const context = new AudioContext();
  let stream: MediaStream | undefined;
  try {
    await context.audioWorklet.addModule(workletUrl);
    const processorOptions: CaptureOptions = { outputRate: SPEECH_SAMPLE_RATE, chunkSamples: CHUNK_SAMPLES };
    const node = new AudioWorkletNode(context, CAPTURE_PROCESSOR, {
      numberOfInputs: 1,
      numberOfOutputs: 0,
      processorOptions,
    });
    node.port.onmessage = (event: MessageEvent<FromCapture>) => receive(event.data);
    // The graph runs before the microphone opens: what it records before the graph pulls is lost.
    // The engine lets the page's audio run without a gesture.
    await context.resume();
    stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
      video: false,
    });
    context.createMediaStreamSource(stream).connect(node);
    return { stream, context, node };
  } catch (error) {
    releaseCapture({ stream, context });
    throw error;
  }
}

/** Releases the microphone and the audio graph. */
function releaseCapture({ stream, context, node }: Partial<Capture>): void {
  stream?.getTracks().forEach((track) => track.stop());
  if (node) node.port.onmessage = null;
  if (context && context.state !== "closed") void context.close();
}

/** Ends a session, whatever becomes of it: its own failure is not the dictation's. */
async function cancelSession(bridge: Bridge, session: bigint): Promise<void> {
  try {
    await callMethod(bridge, SpeechRecognitionService.method.cancel, { session });
  } catch {
    // Ended already, or the host is gone: either way nothing is left running.
  }
}

/** Runs a callback so that what it throws reaches the page's error handling, not the feeding. */
function report<Value>(callback: ((value: Value) => void) | undefined, value: Value): void {
  if (!callback) return;
  try {
    callback(value);
  } catch (error) {
    queueMicrotask(() => {
      throw error;
    });
  }
}

/** A listening whose chunks are fed to its session one at a time, in order. */
class FeedingListening implements Listening {
  private readonly bridge: Bridge;
  private readonly callbacks: ListeningCallbacks;
  private state: "starting" | "listening" | "finishing" | "ended" = "starting";
  private capture: Capture | null = null;
  private session = 0n;
  /** Chunks recorded before the session was there. */
  private waiting: ArrayBuffer[] = [];
  /** The feeding so far: settles once every chunk handed to it is answered. */
  private feeding: Promise<void> = Promise.resolve();
  private failure: ListeningFailed | null = null;
  /** Resolves the flush finish() waits for, also when the listening ends otherwise. */
  private flushed: (() => void) | null = null;

  constructor(bridge: Bridge, callbacks: ListeningCallbacks) {
    this.bridge = bridge;
    this.callbacks = callbacks;
  }

  /** The capture and the session are there: feeds what waited, then what comes. */
  begin(capture: Capture, session: bigint): void {
    this.capture = capture;
    this.session = session;
    this.state = "listening";
    capture.stream.getAudioTracks().forEach((track) =>
      track.addEventListener("ended", () => this.fail("The microphone stopped: it was disconnected or taken away.")),
    );
    capture.node.onprocessorerror = () => this.fail("The microphone's sound could not be processed.");
    const waiting = this.waiting;
    this.waiting = [];
    waiting.forEach((pcm) => this.feed(pcm));
  }

  /** A message of the worklet. */
  receive(message: FromCapture): void {
    if (message.kind === "flushed") {
      this.flushed?.();
      return;
    }
    if (this.state === "starting") this.waiting.push(message.pcm);
    else if (this.state === "listening" || this.state === "finishing") this.feed(message.pcm);
  }

  async finish(): Promise<string> {
    if (this.failure) throw this.failure;
    if (this.state !== "listening") throw new ListeningFailed("This dictation has ended already.");
    this.state = "finishing";
    const capture = this.capture;
    if (capture) {
      await new Promise<void>((resolve) => {
        this.flushed = resolve;
        const flush: ToCapture = { kind: "flush" };
        capture.node.port.postMessage(flush);
      });
      this.flushed = null;
      this.releaseCapture();
    }
    await this.feeding;
    if (this.failure) throw this.failure;
    if (this.state !== "finishing") throw new ListeningFailed("The dictation was cancelled.");
    try {
      const final = await callMethod(this.bridge, SpeechRecognitionService.method.finish, { session: this.session });
      return final.text;
    } catch (error) {
      this.failure = new ListeningFailed(`Speech recognition could not finish: ${rejectionText(error)}`);
      throw this.failure;
    } finally {
      this.state = "ended";
    }
  }

  async cancel(): Promise<void> {
    if (this.state === "ended") return;
    this.state = "ended";
    this.releaseCapture();
    await cancelSession(this.bridge, this.session);
  }

  /** Whether it was finished, cancelled or failed; read afresh after each wait. */
  private get ended(): boolean {
    return this.state === "ended";
  }

  /** Hands one chunk to the feeding, after those before it. */
  private feed(pcm: ArrayBuffer): void {
    this.feeding = this.feeding.then(async () => {
      if (this.ended) return;
      try {
        const partial = await callMethod(this.bridge, SpeechRecognitionService.method.feed, {
          session: this.session,
          pcm: new Uint8Array(pcm),
        });
        if (this.ended) return;
        report(this.callbacks.onPartial, partial.text);
        report(this.callbacks.onLevel, partial.level);
      } catch (error) {
        this.fail(`Speech recognition stopped: ${rejectionText(error)}`);
      }
    });
  }

  /** Ends the listening with `text` as its failure, unless it has ended already. */
  private fail(text: string): void {
    if (this.state === "ended") return;
    this.failure = new ListeningFailed(text);
    this.state = "ended";
    this.releaseCapture();
    void cancelSession(this.bridge, this.session);
    report(this.callbacks.onFailure, this.failure);
  }

  private releaseCapture(): void {
    this.flushed?.();
    if (this.capture) releaseCapture(this.capture);
    this.capture = null;
  }
}
