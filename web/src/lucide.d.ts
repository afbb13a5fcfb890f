// Some single-icon entry points of the icon set ship without their type declarations.
declare module 'lucide-solid/icons/*' {
  import type { Component, JSX } from 'solid-js';
  const icon: Component<JSX.SvgSVGAttributes<SVGSVGElement> & { size?: number | string }>;
  export default icon;
}
