// The audio worklet that turns the microphone's sound into what the recogniser is fed: each render
// block's channels are averaged into one, resampled to the recogniser's rate (pcm_resampler.ts),
// cut into chunks of 16-bit little-endian PCM (pcm_chunker.ts), and each whole chunk is posted to
// the page as soon as it is complete, its buffer transferred. Built by ui/build.mjs into the
// page's bundle as its own file (CAPTURE_WORKLET_FILE), which the page loads with
// audioWorklet.addModule.
//
// Threads: runs on the audio rendering thread; talks to the page only through its port.
import type { CaptureOptions, FromCapture, ToCapture } from "./capture_protocol.js";
import { CAPTURE_PROCESSOR } from "./capture_protocol.js";
import { PcmChunker } from "./pcm_chunker.js";
import { PcmResampler } from "./pcm_resampler.js";

// The worklet scope's own globals, which TypeScript's DOM library does not describe.
declare const sampleRate: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
  constructor(options?: AudioWorkletNodeOptions);
}
declare function registerProcessor(
  name: string,
  processor: new (options: AudioWorkletNodeOptions) => AudioWorkletProcessor,
): void;

class SpeechCaptureProcessor extends AudioWorkletProcessor {
  private readonly resampler: PcmResampler;
  private readonly chunker: PcmChunker;
  private readonly emit: (sample: number) => void;
  private mono = new Float32Array(128);
  private flushed = false;

  constructor(options: AudioWorkletNodeOptions) {
    super(options);
    const { outputRate, chunkSamples } = options.processorOptions as CaptureOptions;
    this.resampler = new PcmResampler(sampleRate, outputRate);
    this.chunker = new PcmChunker(chunkSamples);
    this.emit = (sample) => {
      const chunk = this.chunker.add(sample);
      if (chunk) this.post({ kind: "chunk", pcm: chunk }, [chunk]);
    };
    this.port.onmessage = (event: MessageEvent<ToCapture>) => {
      if (event.data?.kind !== "flush" || this.flushed) return;
      this.flushed = true;
      const last = this.chunker.flush();
      if (last) this.post({ kind: "chunk", pcm: last }, [last]);
      this.post({ kind: "flushed" });
    };
  }

  /** One render block: its channels averaged, resampled and chunked. False ends the processor. */
  process(inputs: Float32Array[][]): boolean {
    if (this.flushed) return false;
    const channels = inputs[0] ?? [];
    const first = channels[0];
    if (!first) return true;
    if (this.mono.length !== first.length) this.mono = new Float32Array(first.length);
    const mono = this.mono;
    mono.set(first);
    for (let c = 1; c < channels.length; c++) {
      const channel = channels[c]!;
      for (let i = 0; i < mono.length; i++) mono[i]! += channel[i]!;
    }
    if (channels.length > 1) {
      const scale = 1 / channels.length;
      for (let i = 0; i < mono.length; i++) mono[i]! *= scale;
    }
    this.resampler.push(mono, this.emit);
    return true;
  }

  private post(message: FromCapture, transfer: Transferable[] = []): void {
    this.port.postMessage(message, transfer);
  }
}

registerProcessor(CAPTURE_PROCESSOR, SpeechCaptureProcessor);
