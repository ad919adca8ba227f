// The one way the page talks to the desktop program: the command bridge that
// the program defines as `window.quellinShell` before any page script runs.
// `invoke` resolves with the command's JSON result or rejects with a text. A
// text result (the service's reply of `ipc_request` and `account_status`)
// arrives as the string the service wrote, parsed by nobody on its way: its
// caller parses it, once.

export interface QuellinShell {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    quellinShell?: QuellinShell;
  }
}

/** Rejection text when the page runs outside the desktop program. */
export const NO_SHELL = "the desktop program's command bridge is missing";

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = window.quellinShell;
  if (!shell) return Promise.reject(NO_SHELL);
  return shell.invoke(command, args) as Promise<T>;
}
