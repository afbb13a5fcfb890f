// A signal drawn as SVG: by day the black screen bordered with white and its lit lamps (or the board), by
// night the lit lamps alone, and for a blinking indication its dark phase.
import { For, Match, Show, Switch } from 'solid-js';
import { LAMP_COLOURS, type SignalDrawing } from './signals';

export type Phase = 'jour' | 'nuit' | 'eteint';

const DARK_LAMP = '#2b2f33';

export function SignalDrawingView(props: { drawing: SignalDrawing; phase: Phase; label: string }) {
  const night = () => props.phase !== 'jour';
  const lit = () => props.phase !== 'eteint';
  return (
    <svg class="memo-drawing" viewBox="0 0 100 100" role="img" aria-label={props.label}>
      <rect x="0" y="0" width="100" height="100" rx="6" fill={night() ? '#0d1520' : '#dfe8ee'} />
      <Switch>
        <Match when={props.drawing.kind === 'lamps' && props.drawing}>
          {(d) => (
            <>
              <Show when={!night()}>
                <rect x="14" y="6" width="72" height="88" rx="8" fill="#111" stroke="#fff" stroke-width="3" />
              </Show>
              <For each={d().lamps}>
                {(l) => {
                  const on = () => lit() || !l.blink;
                  return (
                    <>
                      <Show when={on() && night()}>
                        <circle cx={l.x} cy={l.y} r="16" fill={LAMP_COLOURS[l.colour].fill} opacity="0.25" />
                      </Show>
                      <circle
                        cx={l.x}
                        cy={l.y}
                        r="11"
                        fill={on() ? LAMP_COLOURS[l.colour].fill : DARK_LAMP}
                        stroke={night() ? 'none' : '#444'}
                        stroke-width="1"
                        class={l.blink && props.phase !== 'eteint' ? 'memo-lamp-blink' : undefined}
                      />
                    </>
                  );
                }}
              </For>
              <Show when={d().eyelet}>
                <circle cx="24" cy="88" r="3.5" fill={LAMP_COLOURS.blanc.fill} stroke={night() ? 'none' : '#444'} stroke-width="0.6" />
              </Show>
            </>
          )}
        </Match>
        <Match when={props.drawing.kind === 'bar' && props.drawing}>
          {(d) => (
            <>
              <Show when={!night()}>
                <rect x="8" y="30" width="84" height="40" rx="6" fill="#111" stroke="#fff" stroke-width="3" />
              </Show>
              <rect
                x="16"
                y="43"
                width="68"
                height="14"
                rx="7"
                fill={lit() ? LAMP_COLOURS[d().colour].fill : DARK_LAMP}
                class={d().blink && props.phase !== 'eteint' ? 'memo-lamp-blink' : undefined}
              />
            </>
          )}
        </Match>
        <Match when={props.drawing.kind === 'board' && props.drawing}>
          {(d) => (
            <>
              <Show
                when={d().shape === 'diamond'}
                fallback={<rect x="18" y={d().lines.length > 1 ? 8 : 22} width="64" height={d().lines.length > 1 ? 84 : 56} rx="3" fill="#fff" stroke="#111" stroke-width="4" />}
              >
                <polygon points="50,8 92,50 50,92 8,50" fill="#fff" stroke="#111" stroke-width="4" />
              </Show>
              <For each={d().lines}>
                {(t, i) => (
                  <text
                    x="50"
                    y={d().lines.length > 1 ? 42 + i() * 36 : 62}
                    text-anchor="middle"
                    font-size={t.length > 2 ? '22' : '30'}
                    font-weight="800"
                    font-family="Arial, sans-serif"
                    fill="#111"
                  >
                    {t}
                  </text>
                )}
              </For>
              <Show when={night()}>
                <rect x="0" y="0" width="100" height="100" rx="6" fill="#0d1520" opacity="0.35" />
              </Show>
            </>
          )}
        </Match>
      </Switch>
    </svg>
  );
}

