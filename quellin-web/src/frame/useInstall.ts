import { useCallback, useState } from "react";
import { updatesApi } from "@/api/calls";
import { failureText } from "@/api/serviceError";

/**
 * The install action the update pill and the updates dialog share. On success
 * the desktop program ends; a failure leaves its text for the dialog to show.
 */
export function useInstall(): { install: () => Promise<void>; installError: string | null } {
  const [installError, setInstallError] = useState<string | null>(null);
  const install = useCallback(async () => {
    setInstallError(null);
    try {
      await updatesApi.install();
    } catch (failure) {
      setInstallError(failureText(failure));
    }
  }, []);
  return { install, installError };
}
