import { ShieldCheck } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { accountApi } from "@/api/calls";
import { Spinner } from "@/ui/Spinner";
import { errorText, primaryButton, textField } from "@/ui/styles";
import { canSubmit, EMPTY_FIELDS, fieldsToSend, filterUsername, signInFailureText, type SignInFields, type SignInMode } from "./signInRules";

export interface SignInViewProps {
  /** The frame's main poll; its account answer replaces this view once signed in. */
  onSignedIn: () => Promise<void>;
}

const TEXT = {
  login: {
    title: "Sign in to Orvane Quellin",
    subtitle: "One Orvane ID account for every Orvane app",
    password: "Password",
    submit: "Sign in",
    footer: "New to Orvane?",
    switchLabel: "Create an account",
  },
  register: {
    title: "Create your Orvane account",
    subtitle: "Works across every Orvane app",
    password: "Password (min 8 characters)",
    submit: "Create account",
    footer: "Already have an account?",
    switchLabel: "Sign in",
  },
} as const;

const field = `${textField} w-full px-3 py-2.5 text-sm`;

/**
 * Sign-in and registration with Orvane ID. The desktop program does the
 * work; this form filters and trims what it sends and shows the program's
 * text when it refuses. The password is sent exactly as typed and kept
 * nowhere but in the field.
 */
export function SignInView({ onSignedIn }: SignInViewProps) {
  const [mode, setMode] = useState<SignInMode>("login");
  const [fields, setFields] = useState<SignInFields>(EMPTY_FIELDS);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  const emailField = useRef<HTMLInputElement>(null);

  // The e-mail field takes the cursor when the view is shown, the name field
  // each time registration is entered.
  useEffect(() => emailField.current?.focus(), []);
  useEffect(() => {
    if (mode === "register") nameField.current?.focus();
  }, [mode]);

  const enabled = canSubmit(mode, fields, busy);
  const text = TEXT[mode];
  const set = (key: keyof SignInFields) => (e: { target: { value: string } }) => {
    const value = key === "username" ? filterUsername(e.target.value) : e.target.value;
    setFields((f) => ({ ...f, [key]: value }));
  };

  const switchMode = (next: SignInMode) => {
    setMode(next);
    setError(null);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!enabled) return;
    setError(null);
    setBusy(true);
    try {
      const sent = fieldsToSend(fields);
      if (mode === "login") await accountApi.login(sent.email, sent.password);
      else await accountApi.register(sent.name, sent.username, sent.email, sent.password);
      void onSignedIn();
    } catch (failure) {
      setError(signInFailureText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex h-full items-center justify-center p-8">
      <form onSubmit={submit} className="glass flex w-[23rem] flex-col gap-4 p-8">
        <div className="flex flex-col items-center gap-2 text-center">
          <ShieldCheck size={40} className="text-primary" aria-hidden="true" />
          <h1 className="text-lg font-semibold">{text.title}</h1>
          <p className="text-xs text-muted-foreground">{text.subtitle}</p>
        </div>
        {mode === "register" && (
          <>
            <input ref={nameField} className={field} placeholder="Full name" value={fields.name} onChange={set("name")} />
            <input className={field} placeholder="Username" value={fields.username} onChange={set("username")} />
          </>
        )}
        <input
          ref={emailField}
          type="email"
          className={field}
          placeholder="Email"
          value={fields.email}
          onChange={set("email")}
        />
        <input
          type="password"
          className={field}
          placeholder={text.password}
          value={fields.password}
          onChange={set("password")}
        />
        {error !== null && <p className={errorText}>{error}</p>}
        <button type="submit" disabled={!enabled} className={`${primaryButton} w-full px-4 py-2.5 text-sm font-medium`}>
          {busy && <Spinner size={15} />}
          {text.submit}
        </button>
        <p className="text-center text-xs text-muted-foreground">
          {text.footer}{" "}
          <button
            type="button"
            className="text-primary hover:underline"
            onClick={() => switchMode(mode === "login" ? "register" : "login")}
          >
            {text.switchLabel}
          </button>
        </p>
      </form>
    </div>
  );
}
