import { ShieldCheck } from "lucide-react";

export interface SignInViewProps {
  /** The frame's main poll; its account answer replaces this view once signed in. */
  onSignedIn: () => Promise<void>;
}

// Placeholder until the sign-in view lands.
export function SignInView(_props: SignInViewProps) {
  return (
    <div className="flex h-full items-center justify-center p-8">
      <div className="glass flex w-[23rem] flex-col items-center gap-2 p-8 text-center">
        <ShieldCheck size={40} className="text-primary" aria-hidden="true" />
        <h1 className="text-lg font-semibold">Sign in to Orvane Quellin</h1>
        <p className="text-xs text-muted-foreground">One Orvane ID account for every Orvane app</p>
      </div>
    </div>
  );
}
