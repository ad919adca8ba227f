// The sign-in form's rules, kept free of React so they can be tested as tables.

export type SignInMode = "login" | "register";

export interface SignInFields {
  name: string;
  username: string;
  email: string;
  password: string;
}

export const EMPTY_FIELDS: SignInFields = { name: "", username: "", email: "", password: "" };

export const MIN_USERNAME = 3;
export const MIN_PASSWORD = 8;

/** Keeps only ASCII letters, digits, "_" and "-": spaces, points, at signs and accents vanish. */
export function filterUsername(text: string): string {
  return text.replace(/[^A-Za-z0-9_-]/g, "");
}

/**
 * Whether the form may be sent. The values are judged as typed, untrimmed:
 * a full name of spaces counts as given (the account service decides).
 */
export function canSubmit(mode: SignInMode, fields: SignInFields, busy: boolean): boolean {
  if (busy) return false;
  if (mode === "login") return fields.email !== "" && fields.password !== "";
  return (
    fields.name !== "" &&
    fields.username.length >= MIN_USERNAME &&
    fields.email !== "" &&
    fields.password.length >= MIN_PASSWORD
  );
}

/** What is sent: name, username and e-mail without white space around them; the password exactly as typed. */
export function fieldsToSend(fields: SignInFields): SignInFields {
  return {
    name: fields.name.trim(),
    username: fields.username.trim(),
    email: fields.email.trim(),
    password: fields.password,
  };
}

/** The shell rejects with a text, shown as is; anything else falls back to its message or a fixed sentence. */
export function signInFailureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return "Something went wrong";
}
