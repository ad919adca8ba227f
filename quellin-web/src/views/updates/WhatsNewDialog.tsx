// Placeholder until the what's-new notes land: decides by itself whether to show.
export function WhatsNewDialog() {
  return null;
}
