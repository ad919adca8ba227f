import { useCallback, useRef, useState } from "react";
import { updatesApi } from "@/api/calls";
import { failureText } from "@/api/serviceError";

/**
 * The install action the update pill and the updates dialog share. On success
 * the desktop program ends; a failure leaves its text for the dialog to show.
 * While one install call is on its way a second press sends nothing: the
 * polled state says "installing" only up to 2 s later.
 */
export function useInstall(): { install: () => Promise<void>; installError: string | null } {
  const [installError, setInstallError] = useState<string | null>(null);
  const sending = useRef(false);
  const install = useCallback(async () => {
    if (sending.current) return;
    sending.current = true;
    setInstallError(null);
    try {
      await updatesApi.install();
    } catch (failure) {
      setInstallError(failureText(failure));
    } finally {
      sending.current = false;
    }
  }, []);
  return { install, installError };
}
