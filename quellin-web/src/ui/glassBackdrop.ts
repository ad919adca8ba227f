// Glass panels blur what lies behind them. Behind every panel lies only the
// page's backdrop (the background colour and its two glows, fixed to the
// window), so the blur is made once, as an image of the whole window with
// the card colour laid over it, and each panel shows its part of that image
// (the `glass` rule). A live backdrop filter would blur again on every frame
// the window draws, which is every second of the countdown.
//
// A dialog card stands over its overlay (the background colour at 60%) and
// the page, and is itself the background colour at 90%: of the page's own
// panels and texts under it, 4% shows through the two, too little for their
// blur to be told from the backdrop's. Its image is the same blurred backdrop
// with the overlay's and the card's colours laid over it (`glass-dialog`), so
// an open dialog does not blur the window again on every frame either, and
// the first start, which opens the what's-new notes, needs no blur of its own.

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

/** A colour laid over the blurred backdrop, with its opacity. */
export interface Layer {
  colour: string;
  opacity: number;
}

/**
 * What a glass card shows in a window of `width` by `height` CSS pixels: the
 * backdrop blurred, under `layers` laid over it in turn, as an image address
 * for each list of layers; null without a canvas.
 */
export function glassImages(width: number, height: number, layers: Layer[][]): string[] | null {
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
  const blurred = blur.getImageData(0, 0, w, h);
  return layers.map((over) => {
    blur.putImageData(blurred, 0, 0);
    for (const layer of over) {
      blur.globalAlpha = layer.opacity;
      blur.fillStyle = layer.colour;
      blur.fillRect(0, 0, w, h);
    }
    blur.globalAlpha = 1;
    return target.toDataURL("image/png");
  });
}

/** Where the `glass` and `glass-dialog` rules (index.css) find their images. */
const GLASS_PROPERTIES = ["--glass-backdrop", "--dialog-backdrop"];

/**
 * Puts the panels' and the dialogs' images for the window's size where
 * their rules find them, and makes them again when the window's size has
 * settled after a change.
 * Returns the function that stops following the size.
 */
export function installGlassBackdrop(): () => void {
  const root = document.documentElement;
  const apply = () => {
    let images: string[] | null = null;
    try {
      const theme = getComputedStyle(root);
      const card = theme.getPropertyValue("--color-card").trim() || "#ffffff17";
      const background = theme.getPropertyValue("--color-background").trim() || BACKGROUND;
      images = glassImages(window.innerWidth, window.innerHeight, [
        [{ colour: card, opacity: 1 }],
        // The dialog's overlay, then its card (Dialog.tsx).
        [
          { colour: background, opacity: 0.6 },
          { colour: background, opacity: 0.9 },
        ],
      ]);
    } catch {
      // No canvas (or one that refuses): cards show their colour over the unblurred backdrop.
    }
    GLASS_PROPERTIES.forEach((property, i) => {
      if (images === null) root.style.removeProperty(property);
      else root.style.setProperty(property, `url("${images[i]}")`);
    });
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
