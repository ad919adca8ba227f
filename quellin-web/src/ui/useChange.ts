import { useCallback, useState } from "react";

/** Runs one change through a view's wrapper; never fails, resolves whether it succeeded. */
export type Change = (call: () => Promise<unknown>) => Promise<boolean>;

/**
 * A view's change wrapper and its error line: clear the line, make the call,
 * on success refresh the frame without waiting, on failure show the view's
 * text for it. The wrapper keeps its identity while `onChanged` and
 * `describe` do, so rows that take it draw again only when their data changes.
 */
export function useChange(onChanged: () => Promise<void>, describe: (failure: unknown) => string) {
  const [error, setError] = useState<string | null>(null);
  const change = useCallback<Change>(
    async (call) => {
      setError(null);
      try {
        await call();
      } catch (failure) {
        setError(describe(failure));
        return false;
      }
      void onChanged();
      return true;
    },
    [onChanged, describe],
  );
  return { error, change };
}
