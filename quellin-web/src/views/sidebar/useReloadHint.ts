import type { StatusData } from "@/api/types";

export interface ReloadHint {
  /** Whether the banner shows. */
  shown: boolean;
  /** Called by the main poll with every service status it stores. */
  track: (status: StatusData) => void;
  dismiss: () => void;
}

// Placeholder until the reload hint lands: never shows.
export function useReloadHint(): ReloadHint {
  return { shown: false, track: () => {}, dismiss: () => {} };
}
