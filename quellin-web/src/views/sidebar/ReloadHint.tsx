export interface ReloadHintProps {
  onDismiss: () => void;
}

// Placeholder until the reload hint lands.
export function ReloadHint(_props: ReloadHintProps) {
  return null;
}
