import type { Blocklist, StatusData } from "@/api/types";

export interface BlocklistsViewProps {
  lists: Blocklist[];
  status: StatusData | null;
  onChanged: () => Promise<void>;
}

// Placeholder until the Blocklists view lands.
export function BlocklistsView(_props: BlocklistsViewProps) {
  return <section className="glass mx-auto max-w-3xl p-8 text-center text-sm text-muted-foreground">Blocklists</section>;
}
