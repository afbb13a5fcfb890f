// The rich text of a procedure block: its lines of runs, bold, italic and underlined as written. A run that
// links to the documentary server's page of a reference asks the frame for that reference's card (only for a
// user who may read the references); one that links to a procedure's page opens that procedure. Other addresses
// are not opened from here: their text is shown with the address as its title.
import { For, Show, type JSX } from 'solid-js';
import { BUS, content_link, emit } from '../events';
import { current_rights } from '../session/rights';

export interface Run {
  href?: string | null;
  text?: string;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  [key: string]: unknown;
}

/** The lines of a block's `rich`, each a list of runs; none when the block carries no rich text. */
export function rich_lines(rich: unknown): Run[][] {
  if (!Array.isArray(rich)) return [];
  return rich.filter(Array.isArray).map((line) => (line as unknown[]).filter((r): r is Run => !!r && typeof r === 'object' && typeof (r as Run).text === 'string'));
}

function styled(run: Run): JSX.Element {
  let out: JSX.Element = run.text ?? '';
  if (run.underline) out = <u>{out}</u>;
  if (run.italic) out = <em>{out}</em>;
  if (run.bold) out = <strong>{out}</strong>;
  return out;
}

function RunView(props: { run: Run }) {
  const link = () => (props.run.href ? content_link(props.run.href) : null);
  const reference = () => {
    const l = link();
    return l && 'reference' in l ? l.reference : null;
  };
  const procedure = () => {
    const l = link();
    return l && 'procedure' in l ? l.procedure : null;
  };
  return (
    <Show
      when={reference() && current_rights().references}
      fallback={
        <Show
          when={procedure()}
          fallback={
            <Show when={props.run.href} fallback={styled(props.run)}>
              <span class="content-link-external" title={props.run.href!}>
                {styled(props.run)}
              </span>
            </Show>
          }
        >
          <button type="button" class="link-button content-link" title={`Ouvrir le mode opératoire ${procedure()}`} onClick={() => emit(BUS.procedure, procedure(), true)}>
            {styled(props.run)}
          </button>
        </Show>
      }
    >
      <button type="button" class="link-button content-link" title={`Voir le référentiel ${reference()}`} onClick={() => emit(BUS.reference, reference())}>
        {styled(props.run)}
      </button>
    </Show>
  );
}

export function RichText(props: { lines: Run[][] }) {
  return (
    <div class="rich-text">
      <For each={props.lines}>
        {(line) => (
          <p>
            <For each={line}>{(run) => <RunView run={run} />}</For>
          </p>
        )}
      </For>
    </div>
  );
}
