// A number typed in a field. Each keystroke hands on the number its text reads, so that the record (and its
// draft) holds it at once; the text itself stays as typed while the field is being typed in ("12," on the way
// to "12,5"), and shows the number in its own form once the field is left.
import { createSignal, splitProps, type JSX } from 'solid-js';

const french_number = (n: number) => String(n).replace('.', ',');

type Own = {
  value: number | null | undefined;
  /** The text of a number (by default as French writes it, "12,5"). */
  shown?: (n: number) => string;
  /** The number a text reads, null when none. */
  read: (text: string) => number | null;
  onValue: (n: number | null) => void;
};

export function NumberInput(props: Own & Omit<JSX.InputHTMLAttributes<HTMLInputElement>, keyof Own | 'onInput' | 'onChange' | 'onBlur'>) {
  const [own, rest] = splitProps(props, ['value', 'shown', 'read', 'onValue']);
  const [typed, setTyped] = createSignal<string | null>(null);
  const text = () => (own.value === null || own.value === undefined ? '' : (own.shown ?? french_number)(own.value));
  return (
    <input
      {...rest}
      value={typed() ?? text()}
      onInput={(e) => {
        setTyped(e.currentTarget.value);
        own.onValue(own.read(e.currentTarget.value));
      }}
      onBlur={() => setTyped(null)}
    />
  );
}
