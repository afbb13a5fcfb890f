import type { JSX } from 'solid-js';

// The title takes the focus when its screen is entered (tabindex -1: reachable by script only).
export function PageHeader(props: { id: string; title: string; subtitle?: string; children?: JSX.Element }) {
  return (
    <header class="page-header">
      <div>
        <p class="eyebrow">QUENTROVIA STUDIO</p>
        <h1 id={props.id} class="page-title" tabIndex={-1} data-page-heading>
          {props.title}
        </h1>
        {props.subtitle && <p class="page-subtitle">{props.subtitle}</p>}
      </div>
      {props.children}
    </header>
  );
}
