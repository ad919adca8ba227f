import { Lock, Play, Square } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import { serviceApi } from "@/api/calls";
import { failureText } from "@/api/serviceError";
import type { Blocklist, StatusData } from "@/api/types";
import { hiddenByDialog, watchDialogs } from "@/ui/modal";
import { checkbox, errorText, primaryButton, secondaryButton, selectedChoice, textField, unselectedChoice } from "@/ui/styles";
import {
  curveAt,
  firstSessionSpan,
  formatCountdown,
  FRAME_STEP_PX,
  RING,
  RING_CIRCUMFERENCE,
  ringDashOffset,
  ringFraction,
  ringFrames,
  timeLeft,
} from "./countdown";
import {
  checkStart,
  DEFAULT_DURATION,
  digitsOnly,
  DURATION_CHOICES,
  fillSelection,
  nextQuellinLine,
  stopFailureText,
  toggleSelection,
  type DurationChoice,
} from "./startForm";

export interface HomeViewProps {
  status: StatusData | null;
  lists: Blocklist[];
  /**
   * Counts the list answers the frame received. Each one refills an emptied
   * selection, also when it brought the same lists as before (the frame then
   * hands over the same array).
   */
  listsRound?: number;
  onChanged: () => Promise<void>;
}

/**
 * Home: the countdown while a session runs, else the start form. The form
 * keeps its values after a start, so they are there again when the session
 * ends while the view stayed shown.
 */
export function HomeView({ status, lists, listsRound, onChanged }: HomeViewProps) {
  const [selection, setSelection] = useState<string[]>([]);
  // Every list answer that arrives (about every 2 s) refills an emptied
  // selection. An answer that changes nothing leaves the face below as it is:
  // drawing it again would repaint the window every 2 s for nothing.
  useEffect(() => setSelection((current) => fillSelection(current, lists)), [lists, listsRound]);
  return <HomeFace status={status} lists={lists} selection={selection} setSelection={setSelection} onChanged={onChanged} />;
}

interface HomeFaceProps {
  status: StatusData | null;
  lists: Blocklist[];
  selection: string[];
  setSelection: Dispatch<SetStateAction<string[]>>;
  onChanged: () => Promise<void>;
}

const HomeFace = memo(function HomeFace({ status, lists, selection, setSelection, onChanged }: HomeFaceProps) {
  const running = status?.state === "quellining";
  const [duration, setDuration] = useState<DurationChoice>(DEFAULT_DURATION);
  const [custom, setCustom] = useState("");
  const [strict, setStrict] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const start = async () => {
    setError(null);
    const check = checkStart(custom, duration, selection);
    if (check.error !== undefined) {
      setError(check.error);
      return;
    }
    setBusy(true);
    try {
      await serviceApi.startSession(check.minutes, selection, strict);
      void onChanged();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const stop = async () => {
    const first = status?.sessions[0];
    if (!first) return;
    setError(null);
    setBusy(true);
    try {
      await serviceApi.stopSession(first.id);
      void onChanged();
    } catch (failure) {
      setError(stopFailureText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="mx-auto max-w-2xl">
      <section className="glass flex flex-col items-center gap-6 p-8 text-center">
        {running && status ? (
          <RunningFace status={status} busy={busy} onStop={stop} />
        ) : (
          <>
            <h2 className="text-xl font-medium">You're free right now</h2>
            {status?.next_scheduled && (
              <p className="-mt-3 max-w-full truncate text-sm text-muted-foreground">{nextQuellinLine(status.next_scheduled)}</p>
            )}
            <div className="flex flex-wrap items-center justify-center gap-2">
              {DURATION_CHOICES.map((n) => (
                <button
                  key={n}
                  type="button"
                  aria-pressed={custom === "" && duration === n}
                  onClick={() => {
                    setDuration(n);
                    setCustom("");
                  }}
                  className={`rounded-xl px-4 py-2 text-sm ${custom === "" && duration === n ? selectedChoice : unselectedChoice}`}
                >
                  {`${n} min`}
                </button>
              ))}
              <input
                inputMode="numeric"
                placeholder="Custom"
                aria-label="Custom minutes"
                value={custom}
                onChange={(e) => setCustom(digitsOnly(e.target.value))}
                className={`${textField} w-24 px-3 py-2 text-sm`}
              />
            </div>
            <div className="flex w-full flex-wrap justify-center gap-2">
              {lists.length === 0 ? (
                <p className="text-sm text-muted-foreground">
                  No blocklists yet — create one or import a preset from the Blocklists page.
                </p>
              ) : (
                lists.map((list) => {
                  const selected = selection.includes(list.id);
                  return (
                    <button
                      key={list.id}
                      type="button"
                      aria-pressed={selected}
                      onClick={() => setSelection((current) => toggleSelection(current, list.id))}
                      className={`max-w-full truncate rounded-full px-3 py-1 text-xs ${
                        selected ? selectedChoice : `${unselectedChoice} text-muted-foreground`
                      }`}
                    >
                      {`${list.name} · ${list.items.length}`}
                    </button>
                  );
                })
              )}
            </div>
            <label className="flex items-center gap-2 text-sm text-muted-foreground">
              <input type="checkbox" checked={strict} onChange={(e) => setStrict(e.target.checked)} className={checkbox} />
              Strict mode (can't stop early)
            </label>
            <button
              type="button"
              disabled={busy || lists.length === 0}
              onClick={start}
              className={`${primaryButton} px-6 py-2.5 text-sm font-semibold`}
            >
              <Play size={16} aria-hidden="true" />
              Start quellin
            </button>
          </>
        )}
        {error !== null && <p className={errorText}>{error}</p>}
      </section>
    </div>
  );
});

interface RunningFaceProps {
  status: StatusData;
  busy: boolean;
  onStop: () => void;
}

function RunningFace({ status, busy, onStop }: RunningFaceProps) {
  const countdown = useRef<HTMLDivElement>(null);
  const progress = useRef<SVGCircleElement>(null);
  useRunningClock(status, countdown, progress);
  const { box, centre, radius, stroke } = RING;
  return (
    <>
      {/* Closed to layout and paint outside it: a new countdown or a frame of
          the ring redraws only this box. */}
      <div className="relative size-56 [contain:strict]">
        <svg viewBox={`0 0 ${box} ${box}`} className="size-full -rotate-90" aria-hidden="true">
          <circle cx={centre} cy={centre} r={radius} fill="none" strokeWidth={stroke} className="stroke-muted" />
          <circle
            ref={progress}
            data-testid="ring-progress"
            cx={centre}
            cy={centre}
            r={radius}
            fill="none"
            strokeWidth={stroke}
            strokeLinecap="round"
            strokeDasharray={RING_CIRCUMFERENCE}
            className="stroke-primary"
          />
        </svg>
        <div className="absolute inset-0 flex flex-col items-center justify-center">
          {/* Its text is the clock's (useRunningClock), not React's. */}
          <div ref={countdown} className="text-4xl font-semibold tabular-nums" />
          <div className="text-xs text-muted-foreground">{`blocking ${status.applied_hosts} sites`}</div>
        </div>
      </div>
      {status.strict && (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Lock size={14} aria-hidden="true" />
          Strict mode — can't stop early
        </p>
      )}
      <button
        type="button"
        disabled={busy || status.strict}
        onClick={onStop}
        className={`${secondaryButton} px-6 py-2.5 text-sm`}
      >
        <Square size={15} aria-hidden="true" />
        Stop quellin
      </button>
    </>
  );
}

/**
 * The running face's clock: reads the time at once and then every second,
 * and sets the countdown's text and the ring's move on the elements
 * themselves. Nothing renders again for it: a render of the face every
 * second made garbage that the page's collector and allocator then spent
 * more on than the render itself. A new status (another end, another span)
 * is shown at once against the time last read.
 */
function useRunningClock(
  status: StatusData,
  text: RefObject<HTMLElement | null>,
  circle: RefObject<SVGCircleElement | null>,
) {
  const shown = useRef(status);
  const redraw = useRef<(() => void) | null>(null);
  useLayoutEffect(() => {
    const element = text.current!;
    const ring = ringMover(circle.current!);
    let now = Date.now();
    const show = () => {
      const left = timeLeft(shown.current, now);
      // Under a dialog's card the countdown cannot be seen: its text is left
      // as it is, and the window draws no frame for it. It is set again as
      // soon as a dialog closes, and the ring, which may reach past the
      // card, moves on.
      if (element.firstChild === null || !hiddenByDialog(element)) {
        const words = formatCountdown(left);
        const node = element.firstChild;
        if (node === null) element.textContent = words;
        else if (node.nodeValue !== words) node.nodeValue = words;
      }
      ring.move(ringFraction(true, left, firstSessionSpan(shown.current)), now);
    };
    show();
    redraw.current = show;
    const timer = setInterval(() => {
      now = Date.now();
      show();
    }, 1000);
    const unwatch = watchDialogs(show);
    return () => {
      clearInterval(timer);
      unwatch();
      ring.stop();
      redraw.current = null;
    };
  }, [text, circle]);
  useLayoutEffect(() => {
    if (shown.current === status) return;
    shown.current = status;
    redraw.current?.();
  }, [status]);
}

/** One move of the ring: its ends, and when it began (milliseconds of the clock). */
interface RingMotion {
  from: number;
  to: number;
  began: number;
}

/** Where a move stands at `now`: as far as the theme's curve has brought it. */
const standing = (motion: RingMotion, now: number) =>
  motion.from + (motion.to - motion.from) * curveAt((now - motion.began) / 1000);

/**
 * Moves the ring's progress circle to each fraction it is given: drawn at
 * once the first time, and every change after that animated over one second
 * along the theme's curve, a new change taking over from where the last one
 * stands. The frames are drawn where the ring's end has gone another half
 * pixel from what is drawn (see `ringFrames`), not on every refresh of the
 * screen nor on every second: a session moves the end by less than a pixel
 * a second, and a window redrawn for that keeps a core busy.
 */
function ringMover(element: SVGCircleElement) {
  let motion: RingMotion | null = null;
  let drawn = 0;
  let timers: Array<ReturnType<typeof setTimeout>> = [];
  const draw = (value: number) => {
    drawn = value;
    element.setAttribute("stroke-dashoffset", String(ringDashOffset(value)));
  };
  const stop = () => {
    timers.forEach(clearTimeout);
    timers = [];
  };
  const move = (fraction: number, now: number) => {
    if (motion === null) {
      motion = { from: fraction, to: fraction, began: now };
      draw(fraction);
      return;
    }
    // The same end again: the move under way goes on.
    if (motion.to === fraction) return;
    stop();
    const from = standing(motion, now);
    motion = { from, to: fraction, began: now };
    const ringPixels = RING_CIRCUMFERENCE * ((element.ownerSVGElement?.clientWidth || RING.box) / RING.box);
    // The last move may have been cut short half a pixel or more from where
    // it stands now: it stands drawn there, in the frame that shows the new
    // countdown anyway.
    if (Math.abs(from - drawn) * ringPixels >= FRAME_STEP_PX) draw(from);
    const frames = ringFrames(drawn, from, fraction, ringPixels);
    // A frame due at once is drawn with the new countdown, in the same frame.
    if (frames[0]?.at === 0) draw(frames.shift()!.fraction);
    timers = frames.map((frame) => setTimeout(() => draw(frame.fraction), frame.at));
  };
  return { move, stop };
}
