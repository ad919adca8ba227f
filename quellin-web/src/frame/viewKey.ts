/** The views of the main area, in the sidebar's order. */
export const VIEW_KEYS = ["home", "blocklists", "schedules", "history"] as const;

export type ViewKey = (typeof VIEW_KEYS)[number];
