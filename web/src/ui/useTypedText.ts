// For a field whose stored value is a reformatted form of what is typed (a number clamped into its
// range, a list parsed from comma-separated text): while the field has the focus it shows the text
// as typed, so a user can type "24" through "2", or a comma before the next argument; each edit
// still sets the stored value at once. Losing the focus, or Enter, shows the stored value formatted
// again.
import { useRef, useState, type KeyboardEvent } from 'react';

export interface TypedText {
  // What the field shows.
  text: string;
  // Keeps the text of an edit while the field has the focus; an edit made without it (a script)
  // shows the stored value at once.
  keep(text: string): void;
  // Spread onto the input.
  fieldProps: {
    onFocus(): void;
    onBlur(): void;
    onKeyDown(event: KeyboardEvent<HTMLInputElement>): void;
  };
}

export function useTypedText(formatted: string): TypedText {
  const [typed, setTyped] = useState<string | null>(null);
  const focused = useRef(false);
  return {
    text: typed ?? formatted,
    keep: (text) => setTyped(focused.current ? text : null),
    fieldProps: {
      onFocus: () => {
        focused.current = true;
      },
      onBlur: () => {
        focused.current = false;
        setTyped(null);
      },
      onKeyDown: (event) => {
        if (event.key === 'Enter') setTyped(null);
      },
    },
  };
}
