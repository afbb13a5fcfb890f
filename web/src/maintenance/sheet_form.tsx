// The parts of a maintenance sheet's form: the identification groups and their fields, the readings (relevés),
// the installation table of a BSP sheet.
import { For, Index, Show, createMemo, createSignal, createUniqueId } from 'solid-js';
import { companies_api } from '../api/companies';
import { Trash2, TriangleAlert } from '../ui/icons';
import type { Field, Releve, Sheet, SheetType } from './catalogue';
import { iso_to_french, limit_text, limits_of, limits_text, out_of_limits, refused_characters, unreadable_measure } from './rules';
import { rules_of } from './type_rules';
import { Um71CalcPanel, Um71Equipment, Um71Synoptique } from './um71cb_panel';
import { join_lights, lights_of } from './types/lampes';
import { BspAddress, BspCalcPanel, BspMessages, BspReleveTable } from './types/bsp_panel';
import { BatteryPanel, DischargePanel } from './types/battery_panel';
import { DcvPanel } from './types/dcv_panel';
import { ItePanel } from './types/ite_panel';

export type PathProps = { 'data-path': string; onFocus: () => void; onBlur: () => void };

/** Identification fields by group, in the order of their first field. */
export function field_groups(fields: Field[]): { name: string; fields: Field[] }[] {
  const out: { name: string; fields: Field[] }[] = [];
  for (const f of fields) {
    const name = f.group ?? '';
    let g = out.find((x) => x.name === name);
    if (!g) out.push((g = { name, fields: [] }));
    g.fields.push(f);
  }
  return out;
}

/** A group whose labels all read "<row> : <column>" and fill a grid of at least two rows and two columns. */
export function label_grid(fields: Field[]): { rows: string[]; cols: string[]; at: (r: string, c: string) => Field | undefined } | null {
  const parts = fields.map((f) => {
    const i = f.label.indexOf(' : ');
    return i < 0 ? null : ([f.label.slice(0, i), f.label.slice(i + 3)] as const);
  });
  if (parts.some((p) => !p)) return null;
  const rows = [...new Set(parts.map((p) => p![0]))];
  const cols = [...new Set(parts.map((p) => p![1]))];
  if (rows.length < 2 || cols.length < 2 || rows.length * cols.length !== fields.length) return null;
  const at = (r: string, c: string) => fields[parts.findIndex((p) => p![0] === r && p![1] === c)];
  if (rows.some((r) => cols.some((c) => !at(r, c)))) return null;
  return { rows, cols, at };
}

/** Cadre B of a DATZD sheet: two tracks, each with two lights, stored as a track and a joined list of lights. */
export function CadreB(props: { sheet: Sheet; path: (p: string) => PathProps; update: (fn: (s: Sheet) => void) => void }) {
  const id = (k: string) => props.sheet.identification[k] ?? '';
  return (
    <div class="table-scroll">
      <table class="table">
        <caption>Cadre B : voies et feux</caption>
        <thead>
          <tr>
            <th scope="col" />
            <th scope="col">Voie</th>
            <th scope="col">Feu 1</th>
            <th scope="col">Feu 2</th>
          </tr>
        </thead>
        <tbody>
          <For each={[1, 2]}>
            {(n) => {
              const lights = () => lights_of(id(`cadreBFeux${n}`));
              const setLight = (k: 0 | 1, v: string) =>
                props.update((s) => {
                  const l = lights_of(s.identification[`cadreBFeux${n}`] ?? '');
                  l[k] = v;
                  s.identification[`cadreBFeux${n}`] = join_lights(l[0], l[1]);
                });
              return (
                <tr>
                  <th scope="row">Voie {n}</th>
                  <td>
                    <input class="input" maxLength={20} aria-label={`Voie ${n} : voie`} value={id(`cadreBVoie${n}`)} {...props.path(`id:cadreBVoie${n}`)} onInput={(e) => { const v = e.currentTarget.value; props.update((s) => (s.identification[`cadreBVoie${n}`] = v)); }} />
                  </td>
                  <For each={[0, 1] as const}>
                    {(k) => (
                      <td>
                        <input class="input" maxLength={20} aria-label={`Voie ${n} : feu ${k + 1}`} value={lights()[k]} {...props.path(`id:cadreBFeux${n}`)} onInput={(e) => setLight(k, e.currentTarget.value)} />
                      </td>
                    )}
                  </For>
                </tr>
              );
            }}
          </For>
        </tbody>
      </table>
      <p class="card-note">Une case laissée vide est grisée sur la fiche (par exemple une voie avec un seul feu).</p>
    </div>
  );
}

/** An identification field, or a disabled "Sans objet" input (the reason as tooltip) while it does not apply. */
export function IdField(props: {
  type: SheetType;
  field: Field;
  bare: boolean;
  label?: string;
  sheet: Sheet;
  path: (p: string) => PathProps;
  update: (fn: (s: Sheet) => void) => void;
}) {
  const id = createUniqueId();
  // A select whose choices follow other values of the sheet (an ITE termination) shows those.
  const options = () => rules_of(props.type.id).optionsOf?.(props.field, props.sheet);
  const field = () => (options() ? { ...props.field, options: options() } : props.field);
  const f = props.field;
  const reason = createMemo(() => rules_of(props.type.id).notApplicable?.(f.key, props.sheet) ?? null);
  return (
    <Show
      when={reason()}
      fallback={
        <Input
          field={field()}
          bare={props.bare}
          label={props.label}
          max={300}
          value={props.sheet.identification[f.key] ?? ''}
          {...props.path(`id:${f.key}`)}
          onInput={(v) =>
            props.update((s) => {
              s.identification[f.key] = props.type.id === 'bsp' && f.key === 'pkPrci' ? v.replace(/[^0-9+,.]/g, '') : v;
              // Values that follow this one (a lamp's voltages…) are set at once.
              const next = rules_of(props.type.id).changed?.(s, f.key);
              if (next) s.identification = next.identification;
            })
          }
        />
      }
    >
      <div class={props.bare ? undefined : 'field'}>
        <Show when={!props.bare}>
          <label class="field-label" for={id}>
            {f.label}
            {f.unit ? ` (${f.unit})` : ''}
          </label>
        </Show>
        <input id={id} class="input" disabled value="Sans objet" title={reason()!} aria-label={props.bare ? props.label ?? f.label : undefined} data-path={`id:${f.key}`} />
      </div>
    </Show>
  );
}

export function IdentificationGroup(props: {
  type: SheetType;
  group: { name: string; fields: Field[] };
  sheet: Sheet;
  readonly: boolean;
  path: (p: string) => PathProps;
  update: (fn: (s: Sheet) => void) => void;
  others: Sheet[];
}) {
  const field = (f: Field, bare = false, label?: string) => (
    <IdField type={props.type} field={f} bare={bare} label={label} sheet={props.sheet} path={props.path} update={props.update} />
  );
  if (props.type.id === 'bsp' && props.group.name === 'Filtre et messages')
    return (
      <>
        <div class="form-grid">
          <For each={props.group.fields.filter((f) => f.key.startsWith('filtre'))}>{(f) => field(f)}</For>
        </div>
        <BspMessages sheet={props.sheet} others={props.others} readonly={props.readonly} path={props.path} update={props.update} />
      </>
    );
  if (props.type.id === 'lampes' && props.group.name === 'Cadre B (DATZD)')
    return <CadreB sheet={props.sheet} path={props.path} update={props.update} />;
  if (props.type.id === 'cdv-um71-cb') {
    if (props.group.name === 'Synoptique') return <Um71Synoptique sheet={props.sheet} readonly={props.readonly} path={props.path} update={props.update} />;
    if (props.group.name.startsWith('Éléments constitutifs du '))
      return <Um71Equipment sheet={props.sheet} cvSjb={props.group.name.endsWith('CV-SJB')} readonly={props.readonly} path={props.path} update={props.update} />;
  }
  // The DCV's PKs, nets and bridges are asked in its calculation panel, beside what they compute.
  if (props.type.id === 'dcv' && props.group.name === 'Ponts de réglage des émetteurs')
    return <DcvPanel sheet={props.sheet} readonly={props.readonly} path={props.path} update={props.update} />;
  const grid = label_grid(props.group.fields);
  return (
    <>
      <Show
        when={grid}
        fallback={
          <div class="form-grid">
            <For each={props.group.fields}>{(f) => <Show when={!rules_of(props.type.id).hidden?.(f.key, props.sheet)}>{field(f)}</Show>}</For>
          </div>
        }
      >
        {(g) => (
          <div class="table-scroll">
            <table class="table">
              <thead>
                <tr>
                  <th scope="col" />
                  <For each={g().cols}>{(c) => <th scope="col">{c}</th>}</For>
                </tr>
              </thead>
              <tbody>
                <For each={g().rows}>
                  {(r) => (
                    <tr>
                      <th scope="row">{r}</th>
                      <For each={g().cols}>{(c) => <td>{field(g().at(r, c)!, true, `${r} : ${c}`)}</td>}</For>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          </div>
        )}
      </Show>
      <Show when={props.type.id === 'cdv-um71-cb' && props.group.name === 'Réglage'}>
        <Um71CalcPanel sheet={props.sheet} />
      </Show>
      <Show when={props.group.name === 'Batterie d’accumulateurs'}>
        <BatteryPanel sheet={props.sheet} />
      </Show>
      <Show when={props.type.id === 'decharges' && props.group.name === 'Essai de décharge'}>
        <DischargePanel sheet={props.sheet} />
      </Show>
      <Show when={props.type.id === 'cdv-ite' && props.group.name === 'Longueurs et résistances'}>
        <ItePanel sheet={props.sheet} labels={Object.fromEntries(props.type.identification.map((f) => [f.key, f.label]))} />
      </Show>
      <Show when={props.type.id === 'bsp' && props.group.name === 'Calculs'}>
        <BspCalcPanel sheet={props.sheet} />
      </Show>
      <Show when={props.type.id === 'bsp' && props.group.name === 'Réglage de la CEP'}>
        <BspAddress sheet={props.sheet} readonly={props.readonly} update={props.update} />
      </Show>
    </>
  );
}

export function Text(props: { label: string; value: string; max: number; placeholder?: string; onInput: (v: string) => void } & PathProps) {
  const id = createUniqueId();
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {props.label}
      </label>
      <input id={id} class="input" maxLength={props.max} placeholder={props.placeholder} value={props.value} data-path={props['data-path']} onFocus={props.onFocus} onBlur={props.onBlur} onInput={(e) => props.onInput(e.currentTarget.value)} />
    </div>
  );
}

export function Input(props: {
  field: Field;
  value: string;
  max: number;
  bare?: boolean;
  label?: string;
  invalid?: boolean;
  limit?: string;
  /** The limits the value broke, an item's own minimum included (the field's own `limit` may be empty then). */
  broken?: string;
  inReleve?: boolean;
  onInput: (v: string) => void;
} & PathProps) {
  const id = createUniqueId();
  const f = props.field;
  const label = () => props.label ?? `${f.label}${f.unit ? ` (${f.unit})` : ''}`;
  // What a number field refused of the last keystrokes, and a kept value no reading makes a number of: both said.
  const [refused, setRefused] = createSignal('');
  const unreadable = () => f.kind === 'number' && !refused() && unreadable_measure(props.value);
  const note = () => [refused() || unreadable() ? `${id}-note` : '', props.invalid ? `${id}-flag` : ''].filter(Boolean).join(' ') || undefined;
  const common = () => ({
    id, 'data-path': props['data-path'], onFocus: props.onFocus, onBlur: props.onBlur, 'aria-label': props.bare ? label() : undefined,
    'aria-describedby': note(),
  });
  const control = () => {
    if (f.kind === 'select')
      return (
        // Each option says whether it is chosen: a value set on the list before its options exist shows "—".
        <select class="input" {...common()} value={props.value} onChange={(e) => props.onInput(e.currentTarget.value)}>
          <option value="" selected={!props.value}>—</option>
          <Show when={props.value && !props.field.options?.includes(props.value)}>
            <option value={props.value} selected>{props.value}</option>
          </Show>
          <For each={props.field.options ?? []}>{(o) => <option value={o} selected={props.value === o}>{o}</option>}</For>
        </select>
      );
    if (f.kind === 'check') {
      const box = (
        <input type="checkbox" {...common()} checked={props.inReleve ? props.value === '1' : props.value !== '0'} onChange={(e) => props.onInput(e.currentTarget.checked ? '1' : props.inReleve ? '' : '0')} />
      );
      if (props.inReleve) return box;
      // An identification box says its state in words beside it (ticked unless "0").
      return (
        <span class="check-with-state">
          {box}
          <span class="check-state" aria-hidden="true">{props.value !== '0' ? 'Activé' : 'Désactivé'}</span>
        </span>
      );
    }
    if (f.kind === 'date') return <input type="date" class="input" {...common()} value={props.value} onInput={(e) => props.onInput(e.currentTarget.value)} />;
    return (
      <input
        class="input"
        classList={{ invalid: !!props.invalid }}
        aria-invalid={props.invalid ? 'true' : undefined}
        title={props.invalid ? flag() : props.limit || undefined}
        inputMode={f.kind === 'number' ? 'decimal' : undefined}
        maxLength={props.max}
        placeholder={f.placeholder}
        {...common()}
        list={f.suggest ? `${id}-suggest` : undefined}
        value={props.value}
        onInput={(e) => {
          const typed = e.currentTarget.value;
          let v = typed;
          if (f.kind === 'number') v = v.replace(props.inReleve ? /[^0-9.,\-+<> ]/g : /[^0-9.,-]/g, '');
          if (v !== typed) e.currentTarget.value = v;
          // Said until the field is left: a keystroke refused is not forgotten at the next one.
          const gone = refused_characters(typed, v);
          if (gone) setRefused((before) => [...new Set(before + gone)].join(''));
          props.onInput(v);
        }}
        onBlur={() => {
          setRefused('');
          props.onBlur();
        }}
      />
    );
  };
  // Beside the value: what was refused, a value that is not a number, or the out-of-limits mark (a sign and a
  // word, not a colour alone).
  const flag = () => {
    const l = props.broken || props.limit;
    return l ? `Hors limites (${l})` : 'Hors limites';
  };
  const marks = () => (
    <>
      <Show when={props.invalid}>
        <span id={`${id}-flag`} class="limit-flag" title={flag()}>
          <TriangleAlert size={14} aria-hidden="true" />
          <span class="visually-hidden">{flag()}</span>
        </span>
      </Show>
      <Show when={refused()}>
        <span id={`${id}-note`} class="field-error input-note" role="alert">
          « {refused()} » refusé : ce champ se saisit en chiffres, avec une virgule pour les décimales.
        </span>
      </Show>
      <Show when={unreadable()}>
        <span id={`${id}-note`} class="field-error input-note">Pas un nombre lisible : valeur non comparée aux limites.</span>
      </Show>
    </>
  );
  return (
    <>
      <Show
        when={!props.bare}
        fallback={
          <span class="input-with-marks">
            {control()}
            {marks()}
          </span>
        }
      >
        <div class="field">
          <label class="field-label" for={id}>
            {label()}
          </label>
          {control()}
          {marks()}
        </div>
      </Show>
      <Show when={f.suggest}>
        <datalist id={`${id}-suggest`}>
          <For each={f.suggest}>{(o) => <option value={o} />}</For>
        </datalist>
      </Show>
    </>
  );
}

export function ReleveForm(props: {
  type: SheetType;
  sheet: Sheet;
  releve: Releve;
  index: number;
  /** The sheet's reference relevé (its calibration): banner and tag. */
  reference: boolean;
  path: (p: string) => PathProps;
  update: (fn: (s: Sheet) => void) => void;
}) {
  const r = () => props.releve;
  const at = (s: Sheet) => s.releves[props.index];
  const title = () => `Relevé du ${r().date ? iso_to_french(r().date) : '?'}`;
  const ctx = () => ({ sheet: props.sheet, releve: r() });
  return (
    <article class="card releve" classList={{ 'releve-reference': props.reference }} aria-label={title()}>
      <h3 class="setting-title">
        {title()}
        <Show when={props.reference}>
          {' '}<span class="badge badge-danger">Référence</span>
        </Show>
      </h3>
      <Show when={props.reference}>
        <div class="notice" role="note">
          <strong>Étalonnage · relevé de référence</strong>
          <p>Premier relevé de la fiche, dédié à l’étalonnage : ses mesures servent de référence et sont imprimées en rouge ; les relevés suivants sont en noir.</p>
        </div>
      </Show>
      <div class="form-grid">
        <div class="field">
          <label class="field-label" for={`${r().id}-date`}>Date</label>
          <input id={`${r().id}-date`} type="date" class="input" value={r().date} {...props.path(`rf:${r().id}:date`)} onInput={(e) => { const v = e.currentTarget.value; props.update((s) => (at(s).date = v)); }} />
        </div>
        <div class="field">
          <label class="field-label" for={`${r().id}-nature`}>Nature</label>
          <select id={`${r().id}-nature`} class="input" value={r().nature} {...props.path(`rf:${r().id}:nature`)} onChange={(e) => { const v = e.currentTarget.value; props.update((s) => (at(s).nature = v)); }}>
            <For each={props.type.releve.natures}>{(n) => <option value={n} selected={r().nature === n}>{n}</option>}</For>
          </select>
        </div>
        <For each={props.type.id === 'bsp' ? [] : field_groups(props.type.releve.general)}>
          {(g) => (
            <>
              <Show when={g.name}>
                <h4 class="releve-group">{g.name}</h4>
              </Show>
              <For each={g.fields.filter((f) => !rules_of(props.type.id).hidden?.(f.key, props.sheet))}>
                {(f) => (
                  <Input field={f} max={60} inReleve value={r().values[f.key] ?? ''} invalid={out_of_limits(f, r().values[f.key], undefined, ctx())} limit={limit_text(f, ctx())} {...props.path(`r:${r().id}:${f.key}`)} onInput={(v) => props.update((s) => (at(s).values[f.key] = v))} />
                )}
              </For>
            </>
          )}
        </For>
        <div class="field">
          <label class="field-label" for={`${r().id}-agent`}>Nom et grade de l’agent</label>
          <input id={`${r().id}-agent`} class="input" maxLength={120} value={r().agent} {...props.path(`rf:${r().id}:agent`)} onInput={(e) => { const v = e.currentTarget.value; props.update((s) => (at(s).agent = v)); }} />
        </div>
        <div class="field">
          <label class="field-label" for={`${r().id}-obs`}>{rules_of(props.type.id).observationsLabel?.(props.sheet) ?? props.type.releve.observations ?? 'Observations'}</label>
          <input id={`${r().id}-obs`} class="input" maxLength={600} value={r().observations} {...props.path(`rf:${r().id}:observations`)} onInput={(e) => { const v = e.currentTarget.value; props.update((s) => (at(s).observations = v)); }} />
        </div>
      </div>
      <Show when={props.type.id === 'bsp'}>
        <BspReleveTable sheet={props.sheet} releve={r()} path={props.path} set={(k, v) => props.update((s) => (at(s).values[k] = v))} />
      </Show>
      <Show when={props.type.releve.item?.length}>
        <Show when={props.sheet.items.length} fallback={<p class="card-text">Ajoutez d’abord les {props.type.items?.plural.toLowerCase()} ci-dessus.</p>}>
          <div class="table-scroll">
          <table class="table">
            <thead>
              <tr>
                <th>{props.type.items?.label}</th>
                <For each={props.type.releve.item}>{(f) => <th>{f.label}{f.unit ? ` (${f.unit})` : ''}</th>}</For>
              </tr>
            </thead>
            <tbody>
              <Index each={props.sheet.items}>
                {(item) => (
                  <tr>
                    <td>{item().label}</td>
                    <For each={props.type.releve.item}>
                      {(f) => (
                        <td>
                          <Input field={f} bare inReleve max={60} label={`${title()} : ${item().label} : ${f.label}`} value={r().items[item().id]?.[f.key] ?? ''} invalid={out_of_limits(f, r().items[item().id]?.[f.key], item(), ctx())} limit={limit_text(f, ctx())} broken={limits_text(limits_of(f, item(), ctx()))} {...props.path(`i:${r().id}:${item().id}:${f.key}`)} onInput={(v) => props.update((s) => ((at(s).items[item().id] ??= {})[f.key] = v))} />
                        </td>
                      )}
                    </For>
                  </tr>
                )}
              </Index>
            </tbody>
          </table>
          </div>
        </Show>
      </Show>
      <button type="button" class="button secondary" onClick={() => props.update((s) => s.releves.splice(props.index, 1))}>
        <Trash2 size={16} aria-hidden="true" /> Retirer ce relevé
      </button>
    </article>
  );
}

/** Logo pictures by hash, loaded once. */
export const logos = new Map<string, Promise<string | null>>();

export function logo_url(hash: string | null | undefined): Promise<string | null> {
  if (!hash) return Promise.resolve(null);
  let found = logos.get(hash);
  if (!found) {
    found = companies_api.company_logo(hash).catch(() => null);
    logos.set(hash, found);
  }
  return found;
}
