import type { UpdateStatus } from "@/api/types";

export interface UpdatePillProps {
  status: UpdateStatus | null;
  onInstall: () => Promise<void>;
}

// Placeholder until the update pill lands.
export function UpdatePill(_props: UpdatePillProps) {
  return null;
}
