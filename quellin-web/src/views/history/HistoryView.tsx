// Placeholder until the History view lands; it makes its own calls.
export function HistoryView() {
  return <section className="glass mx-auto max-w-3xl p-8 text-center text-sm text-muted-foreground">History</section>;
}
