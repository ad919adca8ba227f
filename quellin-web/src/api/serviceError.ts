/**
 * A service call that the service answered with `ok` false. `code` is the
 * service's error code ("STRICT_LOCKED", "LIST_IN_USE", ... or the fallback
 * "INTERNAL"); `message` is the service's own text, shown to the user as is.
 */
export class ServiceError extends Error {
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.name = "ServiceError";
    this.code = code;
  }
}

/**
 * Returns the `data` of a reply envelope, or throws a `ServiceError` built
 * from its `error` (or from `fallbackMessage` when a failed reply carries none).
 */
export function unwrapReply<T>(reply: unknown, fallbackMessage: string): T {
  const envelope = reply as { ok?: unknown; data?: unknown; error?: { code?: unknown; message?: unknown } } | null;
  if (envelope?.ok === true) return envelope.data as T;
  const error = envelope?.error;
  if (error == null) throw new ServiceError("INTERNAL", fallbackMessage);
  throw new ServiceError(
    typeof error.code === "string" ? error.code : "INTERNAL",
    typeof error.message === "string" ? error.message : fallbackMessage,
  );
}

/**
 * The text a view shows for a failed call of its own: an error object's
 * message (for a `ServiceError` the service's text), anything else as text
 * (the shell's rejection texts arrive as plain strings).
 */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
