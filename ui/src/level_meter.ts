// The live input level while dictation listens: the loudness of each chunk the speech recogniser
// hears, as its answer gives it, on a <meter> from 0 (silence) to 1 (full scale).

/** Shows levels on `meterElement`; clear() empties it between dictations. */
export class LevelMeter {
  private readonly meter: HTMLMeterElement;

  constructor(meterElement: HTMLMeterElement) {
    this.meter = meterElement;
  }

  /** Shows `level`, held within [0, 1]. */
  show(level: number): void {
    this.meter.value = Number.isFinite(level) ? Math.min(1, Math.max(0, level)) : 0;
  }

  clear(): void {
    this.meter.value = 0;
  }
}
