// The panels of the phase-jump loop form: automatic calculations, the CEP address by PIP line, the commanded
// messages with the sheet's own ones, the limits above the relevés and the relevé table of one line per message.
import { For, Show, createMemo, createSignal, createUniqueId } from 'solid-js';
import type { Releve, Sheet } from '../model';
import { out_of_limits, limit_text } from '../rules';
import {
  BSP, LEVELS, MESSAGES, PIP_LINES, bsp_distance, bsp_level, bsp_straps, bsp_system, commanded, message_key, message_number, own_messages,
  pip_line, pose_of, print_pk, ua_dc_limits,
} from './bsp';

type PathProps = { 'data-path': string; onFocus: () => void; onBlur: () => void };
type Update = (fn: (s: Sheet) => void) => void;

const grouped = (n: number) => n.toLocaleString('fr-FR');
const arrow = (strap: string) => (strap.includes('/') ? '—' : strap.replace(' à ', ' → '));

/** "Calculs automatiques" of the group "Calculs". */
export function BspCalcPanel(props: { sheet: Sheet }) {
  const distance = createMemo(() => bsp_distance(props.sheet));
  const level = () => bsp_level(distance());
  const sys = () => bsp_system(props.sheet);
  const straps = () => bsp_straps(distance());
  const pose = () => pose_of(props.sheet);
  const serie = () => (props.sheet.identification.cepSerie ?? '').trim();
  const dc = () => ua_dc_limits(props.sheet);
  return (
    <section class="um71-panel" aria-label="Calculs automatiques" data-bsp-panel>
      <h3 class="setting-title">
        Calculs automatiques{' '}
        <span class="badge badge-info" title={sys().deduced ? 'Déduit du nom du poste ; à préciser dans « Panier de la CEP »' : undefined}>
          {sys().system === 'PRCI' ? 'PEU · J7 · baie BES (TVM 430)' : 'PEP · J6 · baie BIV (SEI)'}
          {sys().deduced ? ' (déduit)' : ''}
        </span>
      </h3>
      <p class="card-text">{distance() === null ? 'Saisissez le PK de la fiche et le PK PRCI/SEI/CAI' : 'Mis à jour en direct'}</p>
      <dl class="um71-figures">
        <div class="um71-figure" data-figure="Distance">
          <dt>Distance PRCI/SEI/CAI – BSP</dt>
          <dd>
            <strong>{distance() === null ? '—' : `${grouped(distance()!)} m`}</strong>
            <span class="card-note">
              PK {props.sheet.pk.trim() ? print_pk(props.sheet.pk) : '—'} · PRCI/SEI/CAI{' '}
              {(props.sheet.identification.pkPrci ?? '').trim() ? print_pk(props.sheet.identification.pkPrci) : '—'}
            </span>
          </dd>
        </div>
        <div class="um71-figure" data-figure="Niveau">
          <dt>Niveau</dt>
          <dd>
            <strong>{level() ? String(level()!.level) : distance() === null ? 'Selon la distance' : 'Hors tranches (> 7 000 m)'}</strong>
            <Show when={level()}>
              <span class="card-note">
                {grouped(level()!.from)} à {grouped(level()!.to)} m
              </span>
            </Show>
          </dd>
        </div>
        <div class="um71-figure" data-figure="Limites UA=">
          <dt>Limites UA=</dt>
          <dd>
            <strong>
              {dc()[0]}–{dc()[1]} V
            </strong>
            <span class="card-note">{!serie() ? 'Selon la série de la CEP (Matériel)' : dc()[0] === 15 ? 'CEP de série ABx / EAx' : 'CEP hors séries ABx / EAx'}</span>
          </dd>
        </div>
        <div class="um71-figure" data-figure="Limites UA~">
          <dt>Limites UA~</dt>
          <dd>
            <strong>{level() ? `${level()!.ua[0]}–${level()!.ua[1]} V` : '—'}</strong>
            <span class="card-note">Contrôle des relevés en rouge</span>
          </dd>
        </div>
      </dl>
      <table class="table">
        <caption>Ponts de réglage</caption>
        <thead>
          <tr>
            <th scope="col" />
            <th scope="col">Puissance</th>
            <th scope="col">Phase</th>
          </tr>
        </thead>
        <tbody>
          <For each={[0, 1, 2]}>
            {(k) => (
              <tr>
                <th scope="row">Ligne {k + 1}</th>
                <td>{arrow(straps().power[k])}</td>
                <td>{arrow(straps().phase[k])}</td>
              </tr>
            )}
          </For>
        </tbody>
      </table>
      <h4 class="um71-block-title">Messages commandés</h4>
      <ul class="card-text">
        <For each={[1, 2, 3, 4]}>
          {(n) => {
            const name = () => (props.sheet.identification[`msg${n}`] ?? '').trim();
            const number = () => message_number(props.sheet, name());
            return (
              <li>
                Message {n} : {name() || 'pas de message'} · {number() === 'X' ? '—' : `n° ${number()}`}
              </li>
            );
          }}
        </For>
      </ul>
      <h4 class="um71-block-title">Synoptique · {props.sheet.identification.pose || 'Pose 3'}</h4>
      <div class="bsp-synoptic" aria-label="Synoptique de la pose">
        <span>↑ {pose().up}</span>
        <span>
          {pose().left} · {pose().bdMinus} {pose().tbd} {pose().bdPlus} / {pose().bgMinus} {pose().tbg} {pose().bgPlus} · {pose().right}
        </span>
        <span>↓ {pose().down}</span>
      </div>
    </section>
  );
}

/** "Adresse selon la ligne du PIP": one button per line writes its three straps. */
export function BspAddress(props: { sheet: Sheet; readonly: boolean; update: Update }) {
  const pip = () => props.sheet.identification.pip ?? '';
  const suggested = () => pip_line(pip());
  const chosen = (straps: string[]) => straps.every((s, k) => (props.sheet.identification[`adresse${k + 1}`] ?? '') === s);
  return (
    <div class="um71-box">
      <p class="card-text">
        Adresse selon la ligne du PIP : {suggested() ? `PIP ${pip().trim()} → L${suggested()}` : '1-L2 → L2'} · IN04077 annexe 5 · IN04076 annexe 6
      </p>
      <div class="toolbar" role="group" aria-label="Ligne du PIP">
        <For each={PIP_LINES}>
          {(l) => (
            <button
              type="button"
              class="button secondary"
              classList={{ primary: suggested() === l.line }}
              aria-pressed={chosen(l.straps)}
              disabled={props.readonly}
              title={`Ligne L${l.line} du PIP : adresse DCO ${l.dco}, ponts ${l.straps.join(', ')}`}
              onClick={() => props.update((s) => l.straps.forEach((strap, k) => (s.identification[`adresse${k + 1}`] = strap)))}
            >
              L{l.line} · {l.dco}
            </button>
          )}
        </For>
      </div>
    </div>
  );
}

/** The messages the form offers: the fixed list, the sheet's own ones, the other sheets' own ones before the last. */
export function offered_messages(sheet: Sheet, others: Sheet[]): [string, string][] {
  const out = MESSAGES.slice(0, -1);
  const has = (name: string) => out.some(([n]) => n.toLowerCase() === name.toLowerCase());
  for (const m of own_messages(sheet)) if (!has(m[0])) out.push(m);
  for (const o of others) for (const m of own_messages(o)) if (!has(m[0])) out.push([m[0], m[1] || '?']);
  out.push(MESSAGES[MESSAGES.length - 1]);
  return out;
}

/** The six message selects, the editor of a new message and the list of the sheet's own messages. */
export function BspMessages(props: { sheet: Sheet; others: Sheet[]; readonly: boolean; path: (p: string) => PathProps; update: Update }) {
  const id = createUniqueId();
  const [adding, setAdding] = createSignal<number | null>(null);
  const [name, setName] = createSignal('');
  const [number, setNumber] = createSignal('');
  const list = createMemo(() => offered_messages(props.sheet, props.others));
  const exists = () => list().some(([n]) => n.toLowerCase() === name().trim().toLowerCase());
  const setOwn = (s: Sheet, pairs: [string, string][]) => (s.identification.msgAjouts = pairs.length ? JSON.stringify(pairs) : '');
  const choose = (n: number, value: string) =>
    props.update((s) => {
      s.identification[`msg${n}`] = value;
      // A message of another sheet becomes one of this sheet's own.
      const mine = own_messages(s);
      const known = MESSAGES.some(([m]) => m === value) || mine.some(([m]) => m === value);
      const theirs = props.others.flatMap(own_messages).find(([m]) => m === value);
      if (!known && theirs) setOwn(s, [...mine, theirs]);
    });
  const add = (n: number) => {
    if (!name().trim() || !number().trim() || exists()) return;
    const pair: [string, string] = [name().trim(), number().trim()];
    props.update((s) => {
      setOwn(s, [...own_messages(s), pair]);
      s.identification[`msg${n}`] = pair[0];
    });
    setAdding(null);
    setName('');
    setNumber('');
  };
  const used = (m: string) => [1, 2, 3, 4, 5, 6].some((n) => props.sheet.identification[`msg${n}`] === m);
  return (
    <div class="form-grid">
      <For each={[1, 2, 3, 4, 5, 6]}>
        {(n) => (
          <Show
            when={adding() === n}
            fallback={
              <div class="field">
                <label class="field-label" for={`${id}-m${n}`}>
                  Message commandé {n}
                </label>
                <select
                  id={`${id}-m${n}`}
                  class="input"
                  disabled={props.readonly}
                  value={props.sheet.identification[`msg${n}`] ?? ''}
                  {...props.path(`id:msg${n}`)}
                  onChange={(e) => {
                    const v = e.currentTarget.value;
                    if (v === '\u0000add') {
                      e.currentTarget.value = props.sheet.identification[`msg${n}`] ?? '';
                      setAdding(n);
                    } else choose(n, v);
                  }}
                >
                  <option value="">—</option>
                  <Show when={(props.sheet.identification[`msg${n}`] ?? '') && !list().some(([m]) => m === props.sheet.identification[`msg${n}`])}>
                    <option value={props.sheet.identification[`msg${n}`]}>{props.sheet.identification[`msg${n}`]}</option>
                  </Show>
                  <For each={list()}>{([m, num]) => <option value={m}>{num === 'X' ? m : `${m} · n° ${num}`}</option>}</For>
                  <Show when={!props.readonly}>
                    <option value={'\u0000add'}>＋ Ajouter un message…</option>
                  </Show>
                </select>
              </div>
            }
          >
            <div class="field" onKeyDown={(e) => { if (e.key === 'Escape') setAdding(null); }}>
              <span class="field-label">Nouveau message (commandé {n})</span>
              <input class="input" aria-label="Nom du message" maxLength={60} aria-invalid={exists() ? 'true' : undefined} value={name()} onInput={(e) => setName(e.currentTarget.value)} onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); add(n); } }} />
              <Show when={exists()}>
                <p class="field-error">Ce message existe déjà dans la liste</p>
              </Show>
              <input class="input" aria-label="N°" maxLength={6} value={number()} onInput={(e) => setNumber(e.currentTarget.value)} onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); add(n); } }} />
              <div class="toolbar">
                <button type="button" class="button primary" disabled={!name().trim() || !number().trim() || exists()} onClick={() => add(n)}>
                  Ajouter
                </button>
                <button type="button" class="button secondary" onClick={() => setAdding(null)}>
                  Annuler
                </button>
              </div>
            </div>
          </Show>
        )}
      </For>
      <Show when={own_messages(props.sheet).length}>
        <ul class="card-text" aria-label="Messages propres à la fiche">
          <For each={own_messages(props.sheet)}>
            {([m, num]) => (
              <li>
                {m} · n° {num}{' '}
                <button
                  type="button"
                  class="button secondary"
                  disabled={props.readonly}
                  aria-label={`Retirer le message ${m}`}
                  title={used(m) ? 'Retirer de la liste (il sera aussi retiré des messages commandés)' : 'Retirer de la liste'}
                  onClick={() =>
                    props.update((s) => {
                      const left = own_messages(s).filter(([x]) => x !== m);
                      s.identification.msgAjouts = left.length ? JSON.stringify(left) : '';
                      for (let k = 1; k <= 6; k++) if (s.identification[`msg${k}`] === m) s.identification[`msg${k}`] = '';
                    })
                  }
                >
                  Retirer
                </button>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </div>
  );
}

/** "Valeurs limites d’intervention", in place of the type's notes. */
export function BspLimits(props: { sheet: Sheet }) {
  const distance = () => bsp_distance(props.sheet);
  const level = () => bsp_level(distance());
  const dc = () => ua_dc_limits(props.sheet);
  const serie = () => (props.sheet.identification.cepSerie ?? '').trim();
  return (
    <section class="card-note" aria-label="Valeurs limites d’intervention">
      <strong>Valeurs limites d’intervention</strong> · IN04077 · les valeurs hors limites passent en rouge
      <table class="table">
        <caption>UA~ · crête à crête · selon la distance PRCI/SEI/CAI – BSP</caption>
        <thead>
          <tr>
            <th scope="col">Niveau</th>
            <th scope="col">Distance</th>
            <th scope="col">Limites</th>
          </tr>
        </thead>
        <tbody>
          <For each={LEVELS}>
            {(l) => (
              <tr aria-current={level()?.level === l.level ? 'true' : undefined}>
                <td>{l.level}</td>
                <td>
                  {String(l.from / 1000).replace('.', ',')} à {Math.round(l.to / 1000)} km
                </td>
                <td>
                  {l.ua[0]} à {l.ua[1]} V
                </td>
              </tr>
            )}
          </For>
        </tbody>
      </table>
      <p>
        {level() ? `Cette BSP : niveau ${level()!.level} (${grouped(distance()!)} m)` : 'Saisissez le PK et le PK PRCI/SEI/CAI pour connaître le niveau.'}
      </p>
      <p>
        UA= (tension continue) : CEP série ABx / EAx 15 à 40 V{dc()[0] === 15 && serie() ? ' ✓' : ''} · Autres séries 11 à 40 V{dc()[0] === 11 && serie() ? ' ✓' : ''} ·{' '}
        {serie() ? `CEP ${serie()}` : 'Selon la série de la CEP (rubrique Matériel).'}
      </p>
      <p>UB= (tension continue) : ≥ UA= (au moins {dc()[0]} V) · UB~ (crête à crête) : 50 à 120 V · UTBG~ · UTBD~ (courant boucle sur 6,8 Ω) : 5,1 à 15 V (0,75 à 2,2 A)</p>
    </section>
  );
}

// Where each measuring point is read: A at the cable chassis of the poste, B and C on the loop's TaD by the track.
const POINT_PLACES: Record<string, string> = { A: 'Châssis câble · poste', B: 'BSP en voie · TaD', C: 'BSP en voie · TaD' };
const point_of = (f: { group?: string }) => (f.group ?? '').split(' · ')[0];
const side_of = (group: string) => group.split(' · ')[1] ?? group;

/** Consecutive fields of one key, for the spanning heading rows. */
function runs<T>(list: T[], key: (x: T) => string): { key: string; count: number }[] {
  const out: { key: string; count: number }[] = [];
  for (const x of list) {
    const k = key(x);
    if (out.length && out[out.length - 1].key === k) out[out.length - 1].count++;
    else out.push({ key: k, count: 1 });
  }
  return out;
}

/** A relevé of a BSP sheet: one row per commanded message, one input per measure. */
export function BspReleveTable(props: { sheet: Sheet; releve: Releve; path: (p: string) => PathProps; set: (key: string, value: string) => void }) {
  const fields = BSP.releve.general.filter((f) => f.kind !== 'check');
  const ctx = () => ({ sheet: props.sheet, releve: props.releve });
  // Read once for each change of the sheet, not once for each row and key.
  const messages = createMemo(() => commanded(props.sheet));
  const date = (n: number) => (n === messages()[0].n ? props.releve.date : props.releve.values[`date@${n}`] || props.releve.date);
  return (
    <div class="table-scroll">
      <table class="table">
        <thead>
          <tr>
            <th scope="col" rowSpan={3}>Message commandé</th>
            <th scope="col" rowSpan={3}>Date</th>
            <For each={runs(fields, (f) => point_of(f))}>
              {(r) => (
                <th scope="colgroup" colSpan={r.count}>
                  {r.key} <small>{POINT_PLACES[r.key] ?? ''}</small>
                </th>
              )}
            </For>
          </tr>
          <tr>
            <For each={runs(fields, (f) => f.group ?? '')}>{(r) => <th scope="colgroup" colSpan={r.count}>{side_of(r.key)}</th>}</For>
          </tr>
          <tr>
            <For each={fields}>
              {(f) => (
                <th scope="col">
                  <span class="visually-hidden">{f.group} </span>
                  {f.label}
                  <br />
                  <small>{limit_text(f, ctx())}</small>
                </th>
              )}
            </For>
          </tr>
        </thead>
        <tbody>
          {/* Rows keyed by the message's number: `commanded` makes new objects at every read, and rows keyed by them
              would make their inputs again at every key typed. */}
          <For each={messages().map((c) => c.n)}>
            {(n, i) => {
              const m = { n, get name() { return messages().find((c) => c.n === n)?.name ?? ''; } };
              return (
                <tr>
                  <th scope="row">
                    {m.name || `Message ${m.n}`} · n° {message_number(props.sheet, m.name)}
                  </th>
                  <td>
                    <Show when={i() > 0} fallback={<span>{props.releve.date}</span>}>
                      <input
                        type="date"
                        class="input"
                        aria-label={`Date du message ${m.n}`}
                        value={date(m.n)}
                        {...props.path(`r:${props.releve.id}:date@${m.n}`)}
                        onInput={(e) => props.set(`date@${m.n}`, e.currentTarget.value)}
                      />
                    </Show>
                  </td>
                  <For each={fields}>
                    {(f) => {
                      const key = message_key(f.key, m.n);
                      const value = () => props.releve.values[key] ?? '';
                      const bad = () => out_of_limits(f, value(), undefined, ctx());
                      return (
                        <td>
                          <input
                            class="input"
                            classList={{ invalid: bad() }}
                            aria-invalid={bad() ? 'true' : undefined}
                            aria-label={`${f.group} ${f.label} message ${m.n} du ${date(m.n)}`}
                            title={bad() ? (limit_text(f, ctx()) ? `Hors limites (${limit_text(f, ctx())})` : 'Hors limites') : limit_text(f, ctx()) || undefined}
                            inputMode="decimal"
                            maxLength={60}
                            value={value()}
                            {...props.path(`r:${props.releve.id}:${key}`)}
                            onInput={(e) => {
                              const v = e.currentTarget.value.replace(/[^0-9.,\-+<> ]/g, '');
                              if (v !== e.currentTarget.value) e.currentTarget.value = v;
                              props.set(key, v);
                            }}
                          />
                        </td>
                      );
                    }}
                  </For>
                </tr>
              );
            }}
          </For>
        </tbody>
      </table>
      <p class="card-note">
        Une ligne par message commandé (rubrique « Filtre et messages »). À l’étalonnage, toutes les lignes sont imprimées ; sinon, les messages mesurés.
      </p>
    </div>
  );
}
