// The parts of an open geographic plan: its toolbar, the palette, the drawing with its handles and the side
// panel of the selected object and the plan's warnings.
import { For, Show, type Accessor } from 'solid-js';
import { FAMILIES, PLAIN_ITEMS, SYMBOLS } from './catalogue';
import { GlyphIcon } from './glyph_icon';
import { LAYER_GROUPS, LAYER_NAMES, type GeoPlan, type ObjectKind, type PlanObject } from './model';
import { add_bend, bridge_route, is_locked, layer_shown, remove_bend, toggle_layer } from './editing';
import type { Shape } from './drawing';
import { read_pk } from './pk';
import { as_typed } from '../ui/format';
import { MESSAGES, type GeoScreenState } from './screen_state';
import { EvidenceView } from './evidence_view';
import { EVIDENCE } from './evidence';
import { Action, DialogActions } from '../ui/dialog_actions';

export function ShapeView(props: { shape: Shape; selected: boolean; onDown: (e: PointerEvent, id: string | undefined) => void }) {
  const s = props.shape;
  const common = {
    'data-object': s.id,
    class: props.selected ? 'geo-shape selected' : 'geo-shape',
    onPointerDown: (e: PointerEvent) => props.onDown(e, s.id),
  };
  if (s.type === 'line') return <line {...common} x1={s.x1} y1={s.y1} x2={s.x2} y2={s.y2} stroke={s.stroke} stroke-width={s.width} stroke-dasharray={s.dash ? '4 3' : undefined} />;
  if (s.type === 'polyline') return <polyline {...common} points={pairs(s.points)} stroke={s.stroke} stroke-width={s.width} fill="none" />;
  if (s.type === 'polygon') return <polygon {...common} points={pairs(s.points)} stroke={s.stroke} stroke-width={s.width} fill={s.fill ?? 'none'} />;
  if (s.type === 'rect') return <rect {...common} x={s.x} y={s.y} width={s.w} height={s.h} stroke={s.stroke} stroke-width={s.width} fill={s.fill ?? 'none'} />;
  if (s.type === 'circle') return <circle {...common} cx={s.cx} cy={s.cy} r={s.r} stroke={s.stroke} stroke-width={s.width} fill={s.fill ?? 'none'} />;
  return (
    <text {...common} x={s.x} y={s.y} font-size={String(s.size)} font-weight={s.bold ? 'bold' : undefined} fill={s.fill} text-anchor={s.anchor ?? 'start'} font-family="Arial, sans-serif">
      {s.text}
    </text>
  );
}

export function pairs(points: number[]): string {
  const out: string[] = [];
  for (let i = 0; i + 1 < points.length; i += 2) out.push(`${points[i]},${points[i + 1]}`);
  return out.join(' ');
}

export function GeoToolbar({ s, p }: { s: GeoScreenState; p: Accessor<GeoPlan> }) {
  const {
    id, readOnly, setPlanField, dirty, save, reloadSaved, setGenerating, setExporting, duplicate, share, gone,
    archive, setTypedName, setDeleting,
  } = s;
  return (
    <div class="geo-toolbar card">
      <div class="field">
        <label class="field-label" for={`${id}-name`}>Nom de la situation</label>
        <input id={`${id}-name`} class="input" value={p().name} disabled={readOnly()} onInput={(e) => setPlanField({ name: e.currentTarget.value })} />
      </div>
      <span class="badge" data-testid="geo-state">
        {dirty() ? MESSAGES.unsaved : p().revision > 0 ? `Révision ${p().revision} · Enregistré localement` : 'Non enregistrée'}
      </span>
      <span class="badge">{p().shared ? 'Partage chantier activé' : 'Local uniquement'}</span>
      <div class="geo-actions">
        <button type="button" class="button primary" disabled={readOnly() || !dirty()} onClick={() => void save()}>Enregistrer</button>
        <button type="button" class="button secondary" disabled={p().revision === 0} onClick={() => void reloadSaved()}>Recharger</button>
        <button type="button" class="button secondary" disabled={readOnly()} onClick={() => setGenerating(true)}>Générer depuis un document du chantier</button>
        <button type="button" class="button secondary" onClick={() => setExporting(true)}>Exporter</button>
        <button type="button" class="button secondary" disabled={p().revision === 0} onClick={() => void duplicate()}>Dupliquer</button>
        <Show when={!p().shared}>
          <button type="button" class="button secondary" disabled={readOnly() || p().revision === 0} onClick={() => void share()}>Partager</button>
        </Show>
        <button type="button" class="button secondary" disabled={p().revision === 0 || gone()} onClick={() => void archive(!p().archived)}>
          {p().archived ? 'Restaurer' : 'Archiver'}
        </button>
        <button type="button" class="button danger" disabled={p().revision === 0 || gone()} onClick={() => { setTypedName(''); setDeleting(true); }}>
          Supprimer
        </button>
      </div>
      <Show when={!p().shared}>
        <p class="card-note">{MESSAGES.privateSources}</p>
      </Show>
    </div>
  );
}

export function GeoPalette({ s }: { s: GeoScreenState }) {
  const { readOnly, addItem } = s;
  return (
    <nav class="geo-palette card" aria-label="Palette">
      <h2 class="card-title">Palette</h2>
      <button type="button" class="button secondary" disabled={readOnly()} onClick={() => addItem('track')}>Voie</button>
      <For each={FAMILIES}>
        {(f) => (
          <details>
            <summary>{f.title}</summary>
            <ul class="geo-items">
              <For each={f.items}>
                {(key) => {
                  const s = SYMBOLS.get(key);
                  const name = s?.name ?? PLAIN_ITEMS[key]?.name ?? key;
                  return (
                    <li>
                      <button type="button" class="geo-item" disabled={readOnly()} onClick={() => addItem(key)} title={name}>
                        <Show when={s}>{(sym) => <GlyphIcon symbol={sym()} />}</Show>
                        <span>{name}</span>
                      </button>
                    </li>
                  );
                }}
              </For>
            </ul>
          </details>
        )}
      </For>
    </nav>
  );
}

export function GeoCanvas({ s, p }: { s: GeoScreenState; p: Accessor<GeoPlan> }) {
  const {
    canvas, bounds, onMove, onUp, setSelection, onKey, guides, shapes, selection, onShapeDown, selected, onHandleDown,
    onRouteDown,
  } = s;
  return (
    <div class="geo-canvas card">
      <svg
        ref={(el) => (canvas.svg = el)}
        role="application"
        aria-label={`Dessin de la situation ${p().name}`}
        tabIndex={0}
        viewBox={`${bounds()[0]} ${bounds()[1]} ${bounds()[2] - bounds()[0]} ${bounds()[3] - bounds()[1]}`}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerDown={() => setSelection([])}
        onKeyDown={onKey}
      >
        <rect x={bounds()[0]} y={bounds()[1]} width={bounds()[2] - bounds()[0]} height={bounds()[3] - bounds()[1]} fill="#ffffff" />
        <For each={guides()}>{(x) => <line x1={x} y1={bounds()[1]} x2={x} y2={bounds()[3]} stroke="#e9a62c" stroke-dasharray="6 4" />}</For>
        <For each={shapes()}>{(s) => <ShapeView shape={s} selected={!!s.id && selection().includes(s.id)} onDown={onShapeDown} />}</For>
        <Show when={selected()}>
          {(o) => (
            <>
              <Show when={o().kind === 'track' || o().kind === 'connection' || o().shape === 'forme-ligne' || o().shape === 'forme-fleche'}>
                <circle class="geo-handle" cx={o().x} cy={o().y} r={7} data-handle="start" onPointerDown={(e) => onHandleDown(e, o().id, 'start')} />
                <circle class="geo-handle" cx={o().x2} cy={o().y2} r={7} data-handle="end" onPointerDown={(e) => onHandleDown(e, o().id, 'end')} />
              </Show>
              <Show when={o().shape === 'pont'}>
                <For each={bridge_route(o())}>
                  {(v, i) => (
                    <circle
                      class="geo-handle"
                      cx={i() % 2 === 0 ? v : (bridge_route(o())[i() - 1] + bridge_route(o())[i() + 1]) / 2}
                      cy={i() % 2 === 0 ? (bridge_route(o())[i() + 1] ?? bridge_route(o())[i() - 1]) : v}
                      r={6}
                      data-route={i()}
                      onPointerDown={(e) => onRouteDown(e, o().id, i())}
                    />
                  )}
                </For>
              </Show>
            </>
          )}
        </Show>
      </svg>
    </div>
  );
}

export function GeoSide({ s, p }: { s: GeoScreenState; p: Accessor<GeoPlan> }) {
  const {
    setPlanField, id, selection, setSelection, labelMode, setLabelMode, readOnly, removeSelection, selected,
    updateSelected,
  } = s;
  return (
    <aside class="geo-side card" aria-label="Objets du plan">
      <h2 class="card-title">Objets du plan</h2>
      <For each={LAYER_GROUPS}>
        {(g) => (
          <fieldset class="fieldset geo-layer-group">
            <legend>{g.title}</legend>
            <ul class="geo-layers">
              <For each={g.kinds}>
                {(k: ObjectKind) => (
                  <li>
                    <label class="check">
                      <input type="checkbox" checked={layer_shown(p().layers, k)} disabled={k === 'track'} onChange={() => setPlanField({ layers: toggle_layer(p().layers, k) })} />
                      {LAYER_NAMES[k]} ({p().objects.filter((o) => o.kind === k).length})
                    </label>
                  </li>
                )}
              </For>
            </ul>
          </fieldset>
        )}
      </For>
      <div class="field">
        <label class="field-label" for={`${id}-object`}>Objet sélectionné</label>
        <select id={`${id}-object`} class="input" value={selection().length === 1 ? selection()[0] : ''} onChange={(e) => setSelection(e.currentTarget.value ? [e.currentTarget.value] : [])}>
          <option value="">—</option>
          <For each={p().objects}>{(o) => <option value={o.id}>{LAYER_NAMES[o.kind]} · {o.label || 'sans libellé'}{o.hidden ? ' (retiré)' : ''}</option>}</For>
        </select>
        <p class="field-hint">Flèches du clavier sur le dessin : déplacer la sélection (Maj : par 50) ; Suppr : supprimer.</p>
      </div>
      <label class="check">
        <input type="checkbox" checked={labelMode()} onChange={(e) => setLabelMode(e.currentTarget.checked)} />
        Déplacer les étiquettes seulement
      </label>
      <Show when={selection().length > 0}>
        <button type="button" class="button danger" disabled={readOnly()} onClick={removeSelection}>
          Supprimer la sélection ({selection().length})
        </button>
      </Show>
      <Show when={selected()}>
        {(o) => (
          <div class="form-stack geo-properties" data-testid="geo-properties">
            <h3 class="setting-title">{LAYER_NAMES[o().kind]}{o().shape ? ` · ${SYMBOLS.get(o().shape!)?.name ?? o().shape}` : ''}</h3>
            <div class="field">
              <label class="field-label" for={`${id}-label`}>Libellé (| pour un retour à la ligne)</label>
              <input id={`${id}-label`} class="input" value={o().label} disabled={readOnly()} onInput={(e) => updateSelected({ label: e.currentTarget.value })} />
            </div>
            <div class="field">
              <label class="field-label" for={`${id}-pk`}>PK</label>
              <input
                id={`${id}-pk`}
                class="input"
                value={o().pk}
                disabled={readOnly()}
                onInput={(e) => {
                  const r = read_pk(e.currentTarget.value);
                  updateSelected({ pk: as_typed(e.currentTarget.value), pkMetres: r.state === 'exact' ? r.metres : null });
                }}
                onChange={(e) => updateSelected({ pk: e.currentTarget.value.trim() })}
              />
            </div>
            <Show when={o().kind === 'track'}>
              <div class="field">
                <label class="field-label" for={`${id}-dir`}>Sens de circulation</label>
                <select id={`${id}-dir`} class="input" value={o().direction ?? ''} disabled={readOnly()} onChange={(e) => updateSelected({ direction: (e.currentTarget.value || undefined) as PlanObject['direction'] })}>
                  <option value="">—</option>
                  <option value="right">→ Sens 1</option>
                  <option value="left">← Sens 2</option>
                  <option value="banalisee">↔ Banalisée</option>
                </select>
              </div>
            </Show>
            <Show when={o().kind === 'joint'}>
              <div class="field">
                <label class="field-label" for={`${id}-joint`}>Coupure</label>
                <select id={`${id}-joint`} class="input" value={o().jointStyle ?? ''} disabled={readOnly()} onChange={(e) => updateSelected({ jointStyle: (e.currentTarget.value || undefined) as PlanObject['jointStyle'] })}>
                  <option value="">—</option>
                  <option value="cut">Coupure (cut)</option>
                  <option value="cross">Croisement (cross)</option>
                </select>
              </div>
            </Show>
            <Show when={o().shape === 'pont'}>
              <DialogActions
                actions={
                  <>
                    <Action tone="secondary" disabled={readOnly()} onClick={() => updateSelected({ route: add_bend(bridge_route(o()), o().y2) })}>Ajouter un coude</Action>
                    <Action tone="secondary" disabled={readOnly() || bridge_route(o()).length <= 3} onClick={() => updateSelected({ route: remove_bend(bridge_route(o())) })}>Retirer un coude</Action>
                  </>
                }
              />
            </Show>
            <label class="check">
              <input type="checkbox" checked={!!o().pinned} disabled={readOnly() || is_locked(o(), p().locked)} onChange={(e) => updateSelected({ pinned: e.currentTarget.checked })} />
              Verrouiller la position
            </label>
            <label class="check">
              <input type="checkbox" checked={!!o().keepVisible} disabled={readOnly()} onChange={(e) => updateSelected({ keepVisible: e.currentTarget.checked })} />
              Toujours afficher
            </label>
            <button type="button" class="button secondary" disabled={readOnly()} onClick={() => updateSelected({ hidden: true })}>Retirer du plan</button>
            <Show when={o().warnings.length > 0}>
              <ul class="geo-warnings">
                <For each={o().warnings}>{(w) => <li>{w}</li>}</For>
              </ul>
            </Show>
            <Show when={o().evidence[0]}>{(e) => <EvidenceView plan={p()} evidence={e()} />}</Show>
          </div>
        )}
      </Show>
      <Show when={!selected()}>
        <p class="card-note">{EVIDENCE.none}</p>
      </Show>
      <Show when={p().warnings.length > 0}>
        <h3 class="setting-title">Dernière analyse</h3>
        <ul class="geo-warnings" data-testid="geo-warnings">
          <For each={p().warnings}>{(w) => <li>{w}</li>}</For>
        </ul>
      </Show>
      <Show when={p().coverage.length > 0}>
        <ul class="geo-coverage" data-testid="geo-coverage">
          <For each={p().coverage}>{(c) => <li>page {c.page} · {c.method} · {c.count} objet{c.count > 1 ? 's' : ''}</li>}</For>
        </ul>
      </Show>
    </aside>
  );
}
