import { Spinner } from "@/ui/Spinner";

/** Until the service first answers about the account. */
export function LoadingView() {
  return (
    <div className="flex h-full items-center justify-center" role="status" aria-label="Loading">
      <Spinner size={22} className="text-muted-foreground" />
    </div>
  );
}
