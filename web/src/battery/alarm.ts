// How the live reading's alerts are heard: a discharge runs for hours unattended, so an alert that only shows
// would go unseen. Each alert, when it shows, plays two 880 Hz tones and asks for the window's attention; the
// alerts other than the hourly reading ("Le banc ne répond plus", "Lecture du banc interrompue", the INTS cut)
// are heard again every 30 s until the user dismisses them.
import { shell } from '../bridge';

/** Two tones of 0.25 s, the second 0.35 s after the first. */
export const ALARM_TONES = [
  { at: 0, hz: 880, seconds: 0.25 },
  { at: 0.35, hz: 880, seconds: 0.25 },
] as const;

export const ALARM_REPEAT_MS = 30_000;

/**
 * The alerts shown now, by slot (one alert per slot: the link, the INTS cut, the hourly reading), and when
 * each was last heard. A slot whose alert changes is heard at once; several due together ring once.
 */
export class BenchAlarms {
  private readonly shown = new Map<string, { id: string; repeat: boolean; rungAt: number }>();

  constructor(private readonly ring: () => void) {}

  /** What a slot shows now (`null`: nothing). */
  set(slot: string, id: string | null, repeat: boolean, now: number): void {
    const old = this.shown.get(slot);
    if (id === null) {
      this.shown.delete(slot);
      return;
    }
    if (old?.id === id) return;
    this.shown.set(slot, { id, repeat, rungAt: now });
    this.ring();
  }

  /** Called every second: the repeating alerts still shown are heard again once 30 s have passed. */
  tick(now: number): void {
    let due = false;
    for (const a of this.shown.values()) {
      if (a.repeat && now - a.rungAt >= ALARM_REPEAT_MS) {
        a.rungAt = now;
        due = true;
      }
    }
    if (due) this.ring();
  }

}

/**
 * The sound and the window's attention. The audio context is opened by the click that starts the reading (a
 * page may only start sound after a gesture of the user) and kept for the alerts that come hours later.
 */
export class AlarmSound {
  private audio: AudioContext | null = null;

  /** From the click that starts or resumes the reading. */
  prepare(): void {
    try {
      this.audio ??= new AudioContext();
      void this.audio.resume().catch(() => {});
    } catch {
      this.audio = null;
    }
  }

  ring(): void {
    try {
      const audio = (this.audio ??= new AudioContext());
      if (audio.state === 'suspended') void audio.resume().catch(() => {});
      for (const t of ALARM_TONES) {
        const osc = audio.createOscillator();
        osc.frequency.value = t.hz;
        osc.connect(audio.destination);
        osc.start(audio.currentTime + t.at);
        osc.stop(audio.currentTime + t.at + t.seconds);
      }
    } catch {
      // No sound output on this workstation: the window's attention and the alert itself remain.
    }
    // 1: a critical request (the task bar blinks until the window is looked at).
    void shell('window.request_user_attention', { value: 1 }).catch(() => {});
  }

  close(): void {
    void this.audio?.close().catch(() => {});
    this.audio = null;
  }
}
