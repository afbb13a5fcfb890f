// A 6-hour live discharge read at one frame a second (21,600 points). The page's recorder appends at most one
// point per frame and the recording's text is written for the autosave every 30 s; the plainest correct way
// instead rebuilds the recording from every frame received so far, at each frame, and writes its text each
// time. Reported: milliseconds per frame and per 30 s autosave near the end of the reading, the whole
// reading for the recorder, and the rebuild's cost per frame at 1 h, 3 h and 6 h.
import { test, expect } from '@playwright/test';
import { LiveRecorder, decode_frame, write_bench_file, type Frame } from '../../web/src/battery/bench';
import { report, time } from './measure';

const HOURS = 6;
const POINTS = HOURS * 3600;
const START = Date.UTC(2026, 2, 1, 8, 0, 0);
const EXTRA = 400; // frames past 6 h, for timing one frame at a time

function frame_text(k: number): string {
  const p = (n: number, w: number) => String(Math.round(n)).padStart(w, '0');
  const minutes = Math.floor(k / 60);
  const volts = 52.1 - (k / POINTS) * 9;
  const capacity = (20 * k) / 3600;
  return `2000000${p(20, 3)}0800${p(420, 4)}000${p(volts * 10, 4)}0${Math.floor(minutes / 60) % 10}${p(minutes % 60, 2)}${p(capacity, 4)}0X`;
}

const frames: Frame[] = Array.from({ length: POINTS + EXTRA }, (_, k) => decode_frame(frame_text(k))!);
const at = (k: number) => START + k * 1000;

/** The recording as a fresh recorder makes it from the first `n` frames. */
function rebuilt(n: number) {
  const r = new LiveRecorder();
  for (let k = 0; k < n; k++) r.frame(frames[k], at(k));
  return r.recording!;
}

test('live bench reading: 6 h at one frame a second', () => {
  // The whole reading as the page runs it: each frame appended, the text written every 30 s.
  const recorder = new LiveRecorder();
  let texts = 0;
  const whole = performance.now();
  for (let k = 0; k < POINTS; k++) {
    recorder.frame(frames[k], at(k));
    if (k % 30 === 29) texts += write_bench_file(recorder.recording!).length;
  }
  const wholeMs = performance.now() - whole;
  expect(recorder.recording!.points).toHaveLength(POINTS);
  expect(texts).toBeGreaterThan(0);
  // Same recording as rebuilding it from every frame.
  expect(write_bench_file(rebuilt(POINTS))).toBe(write_bench_file(recorder.recording!));

  // One frame near the end of the reading: appended, against the recording rebuilt from every frame so far.
  let next = POINTS;
  const ours = time('append one frame (6 h)', EXTRA - 10, () => recorder.frame(frames[next], at(next++)));
  const plain = time('rebuild the recording (6 h)', 5, (round) => rebuilt(POINTS + round).points);
  report(`Per frame at ${POINTS} points`, ours, plain);

  // The autosave every 30 s against writing the text at every frame (30 writes in the same 30 s).
  const save = time('write the text once per 30 s', 20, () => write_bench_file(recorder.recording!));
  const eachFrame = time('write the text at each of 30 frames', 5, () => {
    let n = 0;
    for (let i = 0; i < 30; i++) n += write_bench_file(recorder.recording!).length;
    return n;
  });
  report(`Per 30 s of reading at ${POINTS} points`, save, eachFrame);

  for (const hours of [1, 3, 6]) {
    const n = hours * 3600;
    const r = time(`rebuild at ${hours} h`, 3, () => rebuilt(n).points);
    console.log(`  ${r.name}: ${r.median.toFixed(3)} ms per frame`);
  }
  console.log(`Whole 6 h reading (${POINTS} frames, ${POINTS / 30} texts written): ${wholeMs.toFixed(1)} ms in all, ` +
    `${((wholeMs / POINTS) * 1000).toFixed(2)} µs per frame on average`);
});
