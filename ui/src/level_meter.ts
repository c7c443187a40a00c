// The live input level of the microphone while dictation listens: the capture runs through a Web
// Audio analyser, and each animation frame shows the signal's loudness on a <meter> from 0 to 1.

/** Loudness below this many decibels (relative to full scale) shows as an empty meter. */
const FLOOR_DB = -60;

/** Maps the root mean square of samples in [-1, 1] to a meter reading in [0, 1]. */
export function levelFromRms(rms: number): number {
  if (!(rms > 0)) return 0;
  const db = 20 * Math.log10(rms);
  return Math.min(1, Math.max(0, (db - FLOOR_DB) / -FLOOR_DB));
}

/** One opening of the microphone, from start() until stop(). */
interface MeterSession {
  stream: MediaStream | null;
  context: AudioContext | null;
  /** The animation frame that shows the next level. */
  frame: number;
  stopped: boolean;
}

/** Shows the microphone's level on `meterElement` between start() and stop(). */
export class LevelMeter {
  private readonly meter: HTMLMeterElement;
  private session: MeterSession | null = null;

  constructor(meterElement: HTMLMeterElement) {
    this.meter = meterElement;
  }

  /**
   * Opens the microphone and starts showing its level; rejects when it cannot be opened, unless
   * stop() came first. May wait as long as the user takes to answer a permission prompt.
   */
  async start(): Promise<void> {
    this.stop();
    const session: MeterSession = { stream: null, context: null, frame: 0, stopped: false };
    this.session = session;
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
    } catch (error) {
      if (session.stopped) return;
      throw error;
    }
    if (session.stopped) {
      stream.getTracks().forEach((track) => track.stop());
      return;
    }
    session.stream = stream;
    const context = new AudioContext();
    session.context = context;
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    context.createMediaStreamSource(stream).connect(analyser);
    // Not awaited: where audio waits for a user gesture, the meter stays still until one comes.
    context.resume();
    const samples = new Float32Array(analyser.fftSize);
    const showLevel = () => {
      if (session.stopped) return;
      analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (const sample of samples) sum += sample * sample;
      this.meter.value = levelFromRms(Math.sqrt(sum / samples.length));
      session.frame = requestAnimationFrame(showLevel);
    };
    showLevel();
  }

  /** Releases the microphone and empties the meter; does nothing when not started. */
  stop(): void {
    const session = this.session;
    this.session = null;
    this.meter.value = 0;
    if (!session) return;
    session.stopped = true;
    cancelAnimationFrame(session.frame);
    session.stream?.getTracks().forEach((track) => track.stop());
    session.context?.close();
  }
}
