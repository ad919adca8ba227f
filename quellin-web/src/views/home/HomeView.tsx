import type { Blocklist, StatusData } from "@/api/types";

export interface HomeViewProps {
  status: StatusData | null;
  lists: Blocklist[];
  onChanged: () => Promise<void>;
}

// Placeholder until the Home view lands.
export function HomeView(_props: HomeViewProps) {
  return <section className="glass mx-auto max-w-2xl p-8 text-center text-sm text-muted-foreground">Home</section>;
}
