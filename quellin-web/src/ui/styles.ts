// The shared look of controls, as class lists every view composes. Each list
// is a full literal so the stylesheet build finds its classes.

/** Primary: the accent colour with white text (add a weight, padding and size). */
export const primaryButton =
  "inline-flex items-center justify-center gap-2 rounded-xl bg-primary text-white transition hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:opacity-40";

/** Secondary: muted background, the card colour under the pointer. */
export const secondaryButton =
  "inline-flex items-center justify-center gap-2 rounded-xl bg-muted text-foreground transition hover:bg-card disabled:cursor-not-allowed disabled:opacity-40";

/** Outlined: border colour, muted background under the pointer. */
export const outlinedButton =
  "inline-flex items-center justify-center gap-2 rounded-xl border border-border text-foreground transition hover:bg-muted disabled:cursor-not-allowed disabled:opacity-40";

/** Text button: muted text that turns foreground under the pointer. */
export const textButton = "text-muted-foreground transition hover:text-foreground";

/** Destructive text or icon button: muted text that turns danger under the pointer. */
export const dangerTextButton = "text-muted-foreground transition hover:text-danger";

/** Text field: muted background, a border that turns primary while focused. */
export const textField =
  "rounded-xl border border-border bg-muted text-foreground outline-none transition placeholder:text-muted-foreground focus:border-primary focus:outline-none";

/** Selected chips, duration and weekday buttons. */
export const selectedChoice = "border border-primary bg-primary-soft text-foreground";

/** Unselected chips, duration and weekday buttons. */
export const unselectedChoice = "border border-border transition hover:bg-muted";

/** Check boxes: the accent colour, drawn for the dark page (never a white square). */
export const checkbox = "accent-primary [color-scheme:dark]";

/** Error lines of the views. */
export const errorText = "text-sm text-danger";
