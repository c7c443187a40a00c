// Converts microphone audio to the recogniser's rate, block by block as it arrives, by windowed-sinc
// interpolation: each output sample is the input around its instant weighed by a low-pass kernel
// (a sinc cut off at 7 kHz for 16 kHz output, shaped by a Blackman window) centred on that instant.
// The kernel is tabulated for 256 positions between two input samples, and each output takes the
// row nearest its own position (a timing error of at most 1/512 of an input sample, below -45 dB
// at 7 kHz).
//
// Why this one: the input is usually 44.1 or 48 kHz, no whole multiple of 16 kHz for the first, so
// plain decimation does not do; linear interpolation between samples loses up to a tenth of the
// loudness at 6 kHz from 44.1 kHz and more from lower rates, and lets through what folds back. A
// windowed sinc filters and interpolates in one pass for about the cost of the filter alone: the
// recogniser hears up to about 7 kHz (pocketsphinx's filter bank ends below that), so a cutoff
// there with a 2 kHz transition band (whatever folds back lands above 7 kHz) and Blackman's window
// (ripple and leakage below -70 dB) take 134 taps at 48 kHz, about 2 million multiplications a
// second on the audio thread. From 48 kHz every output lands on an input sample and uses the
// table's first row only. Input slower than the output is interpolated with a cutoff just under its
// own half rate.
//
// Threads: one resampler per stream, used on one thread (the audio worklet's).

/** The output's cutoff and transition band, as fractions of the output rate (7 kHz and 2 kHz at 16 kHz). */
const CUTOFF = 0.4375;
const TRANSITION = 0.125;
/** Blackman window's transition band is about this many input samples' rate over its length. */
const BLACKMAN_WIDTH = 5.5;
/** Kernel positions tabulated between two input samples. */
const PHASES = 256;

/** The kernel's shape for `inputRate` → `outputRate`: its half width in input samples and its cutoff. */
function kernelShape(inputRate: number, outputRate: number): { halfWidth: number; cutoff: number } {
  // Input slower than the output keeps what lies below its own half rate.
  const cutoffHz = Math.min(CUTOFF * outputRate, 0.45 * inputRate);
  const transitionHz = Math.min(TRANSITION * outputRate, 0.1 * inputRate);
  const halfWidth = Math.ceil((BLACKMAN_WIDTH * inputRate) / transitionHz / 2);
  return { halfWidth, cutoff: cutoffHz / inputRate };
}

/**
 * The kernel's rows: row p (0 to PHASES) holds the weights of the input samples at offsets
 * -halfWidth + 1 to halfWidth from an output instant p / PHASES of a sample past the first of them,
 * each row summing to 1.
 */
function kernelTable(halfWidth: number, cutoff: number): Float32Array {
  const width = 2 * halfWidth;
  const table = new Float32Array((PHASES + 1) * width);
  for (let phase = 0; phase <= PHASES; phase++) {
    const fraction = phase / PHASES;
    const row = table.subarray(phase * width, (phase + 1) * width);
    let sum = 0;
    for (let k = 0; k < width; k++) {
      const x = fraction - (k - halfWidth + 1);
      const sinc = x === 0 ? 2 * cutoff : Math.sin(2 * Math.PI * cutoff * x) / (Math.PI * x);
      const window = 0.42 + 0.5 * Math.cos((Math.PI * x) / halfWidth) + 0.08 * Math.cos((2 * Math.PI * x) / halfWidth);
      row[k] = sinc * window;
      sum += sinc * window;
    }
    for (let k = 0; k < width; k++) row[k] = row[k]! / sum;
  }
  return table;
}

/** Resamples one stream of samples from `inputRate` to `outputRate`, keeping its state between blocks. */
export class PcmResampler {
  private readonly halfWidth: number;
  private readonly width: number;
  private readonly table: Float32Array;
  /** The input's most recent samples, a ring of a power-of-two size; zeros before the stream. */
  private readonly history: Float32Array;
  private readonly mask: number;
  /** Input samples taken so far. */
  private taken = 0;
  /** Where the next output sample lies, in input samples from the stream's start. */
  private next = 0;
  private readonly step: number;

  constructor(inputRate: number, outputRate: number) {
    if (!(inputRate > 0) || !(outputRate > 0)) throw new RangeError(`Cannot resample ${inputRate} Hz to ${outputRate} Hz.`);
    const { halfWidth, cutoff } = kernelShape(inputRate, outputRate);
    this.halfWidth = halfWidth;
    this.width = 2 * halfWidth;
    this.table = kernelTable(halfWidth, cutoff);
    let size = 1;
    while (size < this.width + 1) size *= 2;
    this.history = new Float32Array(size);
    this.mask = size - 1;
    this.step = inputRate / outputRate;
  }

  /** Takes `input` and calls `emit` with each output sample it completes, in order. */
  push(input: Float32Array, emit: (sample: number) => void): void {
    const { history, mask, table, width, halfWidth } = this;
    for (let i = 0; i < input.length; i++) {
      history[this.taken & mask] = input[i]!;
      const newest = this.taken++;
      // An output sample needs halfWidth input samples after the one before it.
      while (Math.floor(this.next) + halfWidth <= newest) {
        const before = Math.floor(this.next);
        const row = Math.round((this.next - before) * PHASES) * width;
        const first = before - halfWidth + 1;
        let sum = 0;
        for (let k = 0; k < width; k++) sum += table[row + k]! * history[(first + k) & mask]!;
        emit(sum);
        this.next += this.step;
      }
    }
  }
}
