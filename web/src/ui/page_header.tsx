import type { JSX } from 'solid-js';

export function PageHeader(props: { title: string; subtitle?: string; children?: JSX.Element }) {
  return (
    <header class="page-header">
      <div>
        <p class="eyebrow">QUENTROVIA STUDIO</p>
        <h1 id="page-title" class="page-title">
          {props.title}
        </h1>
        {props.subtitle && <p class="page-subtitle">{props.subtitle}</p>}
      </div>
      {props.children}
    </header>
  );
}
