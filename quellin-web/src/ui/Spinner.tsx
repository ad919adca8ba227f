import { LoaderCircle } from "lucide-react";

/** The one spinner: LoaderCircle turning once a second. */
export function Spinner({ size, className = "" }: { size: number; className?: string }) {
  return <LoaderCircle size={size} className={`shrink-0 animate-spin ${className}`} aria-hidden="true" />;
}
