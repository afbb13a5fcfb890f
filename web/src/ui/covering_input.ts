// The hidden input of a radio card or a switch row of the component library, turned into a transparent cover of
// the whole card or row: pressed anywhere, as it looks, and as big a target as what it covers. The library hides
// the input with an inline style; this style, handed to the input, undoes the parts that shrink it (the parent is
// positioned, the sheet makes it transparent).
import type { JSX } from 'solid-js';

export const COVERING_INPUT: JSX.CSSProperties = {
  clip: 'auto',
  'clip-path': 'none',
  inset: '0',
  width: '100%',
  height: '100%',
  margin: '0',
};
