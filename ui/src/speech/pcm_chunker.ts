// Gathers samples into chunks of 16-bit little-endian PCM, the form the speech recognition service
// is fed: samples in [-1, 1] are scaled to whole numbers, those beyond are clipped.
//
// Threads: one chunker per stream, used on one thread (the audio worklet's).

/** A sample in [-1, 1] as a 16-bit whole number, rounded, clipped at full scale. */
export function toInt16(sample: number): number {
  if (Number.isNaN(sample)) return 0;
  return Math.max(-32768, Math.min(32767, Math.round(sample * 32768)));
}

/** Cuts one stream of samples into chunks of `chunkSamples` samples each, plus a last shorter one. */
export class PcmChunker {
  private readonly chunkSamples: number;
  private chunk: DataView;
  private filled = 0;

  constructor(chunkSamples: number) {
    if (!Number.isInteger(chunkSamples) || chunkSamples < 1) throw new RangeError(`A chunk of ${chunkSamples} samples is no chunk.`);
    this.chunkSamples = chunkSamples;
    this.chunk = new DataView(new ArrayBuffer(chunkSamples * 2));
  }

  /** Adds one sample; returns the chunk it completes, which the chunker no longer uses, or null. */
  add(sample: number): ArrayBuffer | null {
    this.chunk.setInt16(this.filled * 2, toInt16(sample), true);
    if (++this.filled < this.chunkSamples) return null;
    return this.take(this.chunkSamples);
  }

  /** The samples added since the last whole chunk, as a chunk of their own; null when there are none. */
  flush(): ArrayBuffer | null {
    return this.filled === 0 ? null : this.take(this.filled);
  }

  private take(samples: number): ArrayBuffer {
    const full = this.chunk.buffer;
    this.chunk = new DataView(new ArrayBuffer(this.chunkSamples * 2));
    this.filled = 0;
    return samples === this.chunkSamples ? (full as ArrayBuffer) : (full as ArrayBuffer).slice(0, samples * 2);
  }
}
