// The running face's numbers: the time left, the ring's fraction and the
// countdown text. Kept free of React so they can be tested as tables.

import type { StatusData } from "@/api/types";

/** The ring's drawing: a 200 × 200 box, centre (100, 100), radius 88, stroke 8. */
export const RING = { box: 200, centre: 100, radius: 88, stroke: 8 } as const;
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING.radius;

/** Milliseconds until the latest end of the running sessions (may be negative); 0 without an end. */
export function timeLeft(status: Pick<StatusData, "ends_at"> | null, now: number): number {
  return status?.ends_at ? Date.parse(status.ends_at) - now : 0;
}

/** The span of the first session in milliseconds; 1 without a session. */
export function firstSessionSpan(status: Pick<StatusData, "sessions"> | null): number {
  const first = status?.sessions[0];
  return first ? Date.parse(first.ends_at) - Date.parse(first.started_at) : 1;
}

/** How full the ring is: the part of the span that has passed, held within 0 to 1. */
export function ringFraction(running: boolean, left: number, total: number): number {
  if (!running) return 0;
  const fraction = 1 - left / total;
  if (Number.isNaN(fraction)) return 1;
  return Math.min(1, Math.max(0, fraction));
}

export function ringDashOffset(fraction: number): number {
  return RING_CIRCUMFERENCE * (1 - fraction);
}

const two = (n: number) => String(n).padStart(2, "0");

/** "1:02:03" with hours, else "1:05"; anything under a second, zero or negative reads "0:00". */
export function formatCountdown(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  return h > 0 ? `${h}:${two(m)}:${two(r)}` : `${m}:${two(r)}`;
}

/** The theme's transition curve (index.css): cubic-bezier(0.4, 0, 0.2, 1). */
const CURVE = { x1: 0.4, y1: 0, x2: 0.2, y2: 1 } as const;

/** A cubic Bézier coordinate from 0 to 1 through the control values a and b, at s. */
const bezier = (a: number, b: number, s: number) => 3 * a * s * (1 - s) ** 2 + 3 * b * s * s * (1 - s) + s ** 3;

/** The s (0 to 1) at which a cubic Bézier coordinate through a and b reaches `value`; both rise steadily. */
function solve(a: number, b: number, value: number): number {
  let low = 0;
  let high = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (low + high) / 2;
    if (bezier(a, b, mid) < value) low = mid;
    else high = mid;
  }
  return (low + high) / 2;
}

/** How far (0 to 1) the theme's curve has brought a change at `time` (0 to 1) of its second. */
export function curveAt(time: number): number {
  if (time <= 0) return 0;
  if (time >= 1) return 1;
  return bezier(CURVE.y1, CURVE.y2, solve(CURVE.x1, CURVE.x2, time));
}

/** The moment (0 to 1) at which the theme's curve has brought a change to `progress` (0 to 1) of its way. */
export function curveTimeAt(progress: number): number {
  return bezier(CURVE.x1, CURVE.x2, solve(CURVE.y1, CURVE.y2, progress));
}

/** How far (in pixels along the ring) the end moves from one drawn frame to the next. */
export const FRAME_STEP_PX = 0.5;
/** One move lasts a second; the browser draws at most this many frames in it. */
const MOST_FRAMES = 60;

/**
 * The frames of one move of the ring from `from` to `to` (fractions), for a
 * ring `ringPixels` long on screen, while it stands drawn at `drawn`: one
 * where the end has gone another half pixel from what is drawn, at the moment
 * the theme's curve brings it there over the second (milliseconds from the
 * move's start), at most sixty. A move that brings the end less than half a
 * pixel from what is drawn draws nothing: most sessions move the end by far
 * less than a pixel a second, so the ring is drawn again every few seconds,
 * not every second, and never sixty times over the same pixels.
 */
export function ringFrames(
  drawn: number,
  from: number,
  to: number,
  ringPixels: number,
): Array<{ at: number; fraction: number }> {
  const way = to - from;
  if (way === 0) return [];
  const sign = Math.sign(way);
  const step = FRAME_STEP_PX / ringPixels;
  // The half-pixel marks counted from what is drawn, past `from` and up to `to`.
  const first = Math.max(1, Math.floor(((from - drawn) * sign) / step + 1e-9) + 1);
  const last = Math.floor(((to - drawn) * sign) / step + 1e-9);
  if (last < first) return [];
  const marks = last - first + 1;
  // A move that passes a single mark is a step too small to show a curve:
  // it is drawn at once, in the frame that shows the second's new countdown,
  // instead of in a frame of its own.
  if (marks === 1) return [{ at: 0, fraction: drawn + sign * step * first }];
  const count = Math.min(MOST_FRAMES, marks);
  return Array.from({ length: count }, (_, i) => {
    const fraction = drawn + sign * step * (first - 1 + Math.round(((i + 1) * marks) / count));
    return { at: Math.round(curveTimeAt((fraction - from) / way) * 1000), fraction };
  });
}
