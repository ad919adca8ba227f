// Glass panels blur what lies behind them. Behind every panel lies only the
// page's backdrop (the background colour and its two glows, fixed to the
// window), so the blur is made once, as an image of the whole window with
// the card colour laid over it, and each panel shows its part of that image
// (the `glass` rule). A live
// backdrop filter would blur again on every frame the window draws, which
// is every frame of the countdown ring's motion. Dialog cards, which stand
// over the page's moving content, keep the live filter (`glass-live`).

/** The blur of a panel, in CSS pixels (a Gaussian of this standard deviation). */
const BLUR = 8;
/** The image is made at this fraction of the window's size: a blurred glow has no detail to lose. */
const SCALE = 1 / 4;
/** Beyond the window's edges the glows go on, so the blur near an edge sees what it would see there. */
const MARGIN = 3 * BLUR;

interface Glow {
  /** Ellipse radii in pixels. */
  rx: number;
  ry: number;
  /** Centre as a fraction of the window's width and height. */
  x: number;
  y: number;
  /** The glow's colour at its centre, and the same colour fully transparent. */
  from: string;
  to: string;
}

// The body's background and its two glows (index.css), the lower glow first.
const REM = 16;
const GLOWS: Glow[] = [
  { rx: 50 * REM, ry: 30 * REM, x: -0.2, y: 1.1, from: "#6ba8f51f", to: "#6ba8f500" },
  { rx: 60 * REM, ry: 40 * REM, x: 1.2, y: -0.1, from: "#8e6bf52e", to: "#8e6bf500" },
];
const BACKGROUND = "#0d0b14";

/**
 * What a panel shows in a window of `width` by `height` CSS pixels: the
 * backdrop blurred, under the card colour `card`, as an image address; null
 * without a canvas.
 */
export function glassImage(width: number, height: number, card: string): string | null {
  const w = Math.max(1, Math.ceil(width * SCALE));
  const h = Math.max(1, Math.ceil(height * SCALE));
  const margin = Math.ceil(MARGIN * SCALE);

  const source = document.createElement("canvas");
  source.width = w + 2 * margin;
  source.height = h + 2 * margin;
  const paint = source.getContext("2d");
  if (paint === null) return null;
  paint.fillStyle = BACKGROUND;
  paint.fillRect(0, 0, source.width, source.height);
  for (const glow of GLOWS) {
    paint.save();
    paint.translate(margin + glow.x * width * SCALE, margin + glow.y * height * SCALE);
    paint.scale(SCALE, (SCALE * glow.ry) / glow.rx);
    const gradient = paint.createRadialGradient(0, 0, 0, 0, 0, glow.rx);
    gradient.addColorStop(0, glow.from);
    gradient.addColorStop(1, glow.to);
    paint.fillStyle = gradient;
    const reach = 4 * Math.max(width, height, glow.rx) / SCALE;
    paint.fillRect(-reach, -reach * (glow.rx / glow.ry), 2 * reach, 2 * reach * (glow.rx / glow.ry));
    paint.restore();
  }

  const target = document.createElement("canvas");
  target.width = w;
  target.height = h;
  const blur = target.getContext("2d");
  if (blur === null) return null;
  blur.filter = `blur(${BLUR * SCALE}px)`;
  blur.drawImage(source, -margin, -margin);
  blur.filter = "none";
  blur.fillStyle = card;
  blur.fillRect(0, 0, w, h);
  return target.toDataURL("image/png");
}

/**
 * Puts the panels' image for the window's size where the `glass` rule finds
 * it, and makes it again when the window's size has settled after a change.
 * Returns the function that stops following the size.
 */
export function installGlassBackdrop(): () => void {
  const root = document.documentElement;
  const apply = () => {
    let image: string | null = null;
    try {
      const card = getComputedStyle(root).getPropertyValue("--color-card").trim() || "#ffffff17";
      image = glassImage(window.innerWidth, window.innerHeight, card);
    } catch {
      // No canvas (or one that refuses): panels show their card colour over the unblurred backdrop.
    }
    if (image === null) root.style.removeProperty("--glass-backdrop");
    else root.style.setProperty("--glass-backdrop", `url("${image}")`);
  };
  apply();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const onResize = () => {
    clearTimeout(timer);
    timer = setTimeout(apply, 150);
  };
  window.addEventListener("resize", onResize);
  return () => {
    clearTimeout(timer);
    window.removeEventListener("resize", onResize);
  };
}
