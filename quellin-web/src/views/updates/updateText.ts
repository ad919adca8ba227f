// The texts of the update pill and dialogs, and the record of which
// version's notes the user has dismissed.

import type { UpdateStatus } from "@/api/types";

export const UPDATE_NOTE =
  "Windows asks for permission once, then Orvane Quellin reopens. Your blocks stay on, strict sessions included.";

export interface WhatsNewNote {
  version: string;
  title: string;
  body: string;
  help: string | null;
}

export const WHATS_NEW_NOTES: readonly WhatsNewNote[] = [
  {
    version: "0.1.2",
    title: "No more browser restarts",
    body:
      "Blocking now turns on and off quietly in the browsers you already have open. With the Orvane Quellin " +
      "extension, open tabs of blocked sites switch over and come back when your session ends. Without it, a " +
      "page that was already open may need a reload.",
    help: "instant-on",
  },
  {
    version: "0.1.2",
    title: "Updates install themselves",
    body:
      'New versions now download quietly in the background. When one is ready, a small "Restart to update" ' +
      "button appears — or it installs when you quit from the tray. Your blocks stay on during the update, " +
      "strict sessions included.",
    help: "updates",
  },
];

/** The sentence that says where the updater stands; empty before the first record. */
export function updateStatusText(status: UpdateStatus | null): string {
  if (status === null) return "";
  switch (status.state) {
    case "checking":
      return "Checking for updates…";
    case "downloading":
      return `Downloading version ${status.version ?? ""}${status.progress !== null ? ` · ${status.progress}%` : "…"}`;
    case "ready":
      return `Version ${status.version ?? ""} is ready.`;
    case "installing":
      return "Starting the update…";
    case "up_to_date":
      return "Orvane Quellin is up to date.";
    case "failed":
      return status.message ?? "It will try again later.";
    default:
      return "Updates are checked automatically.";
  }
}

/** Whether an update waits to be installed (or is being installed). */
export function updateWaiting(status: UpdateStatus | null): boolean {
  return status?.state === "ready" || status?.state === "installing";
}

export const SEEN_KEY = "orvanequellin.whatsNew.seen";

/** The version whose notes were last dismissed; null when none is stored or storage can't be read. */
export function readSeenVersion(): string | null {
  try {
    return window.localStorage.getItem(SEEN_KEY);
  } catch {
    return null;
  }
}

/** Records a version as seen; a storage that refuses is ignored (the notes then show again next time). */
export function writeSeenVersion(version: string): void {
  try {
    window.localStorage.setItem(SEEN_KEY, version);
  } catch {
    // nothing to do: the notes show again next time
  }
}
