import type { Blocklist, Schedule } from "@/api/types";

export interface SchedulesViewProps {
  lists: Blocklist[];
  schedules: Schedule[];
  onChanged: () => Promise<void>;
}

// Placeholder until the Schedules view lands.
export function SchedulesView(_props: SchedulesViewProps) {
  return <section className="glass mx-auto max-w-3xl p-8 text-center text-sm text-muted-foreground">Schedules</section>;
}
