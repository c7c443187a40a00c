// What the page's listening (listening.ts) and its audio worklet (capture_worklet.ts) say to each
// other over the worklet node's port, and the numbers they share.

/** The name the worklet registers its processor under. */
export const CAPTURE_PROCESSOR = "ondrel-speech-capture";

/**
 * The worklet's script, a file of the page's bundle beside index.html: loaded from the page's own
 * origin, as its content security policy (script-src 'self') allows.
 */
export const CAPTURE_WORKLET_FILE = "speech_capture_worklet.js";

/** The rate the recogniser is fed, in samples a second. */
export const SPEECH_SAMPLE_RATE = 16000;

/** Samples per chunk fed to the recogniser: 100 ms at SPEECH_SAMPLE_RATE. */
export const CHUNK_SAMPLES = 1600;

/** The processor's options, given when its node is made. */
export interface CaptureOptions {
  outputRate: number;
  chunkSamples: number;
}

/**
 * The page to the worklet: "flush" asks for the samples of a chunk not yet whole, then "flushed";
 * the processor takes no more sound after it.
 */
export type ToCapture = { kind: "flush" };

/** The worklet to the page: a chunk of 16-bit little-endian mono PCM, or the end of a flush. */
export type FromCapture = { kind: "chunk"; pcm: ArrayBuffer } | { kind: "flushed" };
