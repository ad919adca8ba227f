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
