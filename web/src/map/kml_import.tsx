// The dialog "Importer une carte Google My Maps": a shared-map link or a KML/KMZ file, its layers
// with a kind each, the duplicates left out, and the positions offered to postes without one.
import { plural } from '../ui/format';
import { For, Show, createMemo, createSignal, onMount } from 'solid-js';
import { maps_api, type FeatureItem, type FeatureKind, type MapFeature } from '../api/maps';
import { projects_api, split_records, type ProjectRecord } from '../api/projects';
import type { UnreadableRow } from '../api/types/unreadable';
import { UnreadableRows } from '../ui/unreadable';
import { message_of } from '../bridge';
import { Modal } from '../ui/modal';
import { choose_file } from '../ui/file_choice';
import { FILE_DIALOGS } from '../ui/file_dialogs';
import { format_imported, parse_coordinates } from './geo';
import { box_code, guess_kind, is_duplicate, parse_kml, preselected, type KmlMap } from './kml';
import { kind_count } from './kinds';
import { FieldError, ReadFailed } from '../ui/alerts';
import { Action, DialogActions } from '../ui/dialog_actions';

// What the points of a layer become; 'auto' guesses each one's kind from its title and its layer.
type PointType = Exclude<FeatureKind, 'zone'> | 'auto';

const TYPES: { value: PointType; label: string }[] = [
  { value: 'auto', label: 'Automatique' },
  { value: 'poste', label: 'Poste' },
  { value: 'acces', label: 'Accès' },
  { value: 'signal', label: 'Signal' },
  { value: 'repere', label: 'Repère' },
];

interface Link {
  record: ProjectRecord;
  title: string;
  at: [number, number];
}

export function KmlImport(props: {
  projectId: string;
  existing: MapFeature[];
  onClose: () => void;
  onImported: (saved: FeatureItem[], done: boolean) => void;
}) {
  const [source, setSource] = createSignal('');
  const [loaded, setLoaded] = createSignal<KmlMap | null>(null);
  const [ticked, setTicked] = createSignal<Record<string, boolean>>({});
  const [types, setTypes] = createSignal<Record<string, PointType>>({});
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const [progress, setProgress] = createSignal<string | null>(null);
  const [installations, setInstallations] = createSignal<ProjectRecord[]>([]);
  const [fillLinks, setFillLinks] = createSignal(true);

  // The postes whose GPS position the map may fill: told when they could not be read, not offered as none.
  const [installationsFailure, setInstallationsFailure] = createSignal<string | null>(null);
  // A poste whose stored fields do not read cannot take a position: named, not filled.
  const [installationsUnreadable, setInstallationsUnreadable] = createSignal<UnreadableRow[]>([]);
  onMount(async () => {
    try {
      const records = await projects_api.list_project_records(props.projectId);
      const read = split_records(records.filter((r) => r.kind === 'installation' && r.id));
      setInstallations(read.records);
      setInstallationsUnreadable(read.unreadable);
    } catch (failure) {
      setInstallationsFailure(message_of(failure));
    }
  });

  const load = async (text: string) => {
    if (text.trim() === '') return;
    setBusy(true);
    setError(null);
    try {
      const answer = await maps_api.map_kml_load(text.trim());
      const parsed = parse_kml(answer.kml);
      setLoaded(parsed);
      setTicked(Object.fromEntries(parsed.layers.map((l) => [l.name, preselected(l)])));
      setTypes(Object.fromEntries(parsed.layers.map((l) => [l.name, 'auto'])));
    } catch (failure) {
      setError(message_of(failure));
    } finally {
      setBusy(false);
    }
  };
  const pickFile = async () => {
    try {
      const path = await choose_file(FILE_DIALOGS.kmlMap);
      if (path) {
        setSource(path);
        await load(path);
      }
    } catch (failure) {
      setError(message_of(failure));
    }
  };

  // The features to create, without duplicates of the map or of each other.
  const plan = createMemo(() => {
    const map = loaded();
    const kept: MapFeature[] = [];
    let duplicates = 0;
    if (!map) return { kept, duplicates };
    for (const layer of map.layers) {
      if (!ticked()[layer.name]) continue;
      const type = types()[layer.name] ?? 'auto';
      for (const item of layer.items) {
        const kind = item.kind === 'zone' ? 'zone' : type === 'auto' ? guess_kind(item.title, layer.name) : type;
        const f: MapFeature = {
          kind,
          title: item.title,
          notes: item.notes,
          coordinates: item.coordinates,
          deleted: false,
          createdBy: '',
          createdAt: '',
          updatedBy: '',
          updatedAt: '',
        };
        if (props.existing.some((e) => is_duplicate(e, f)) || kept.some((k) => is_duplicate(k, f))) duplicates += 1;
        else kept.push(f);
      }
    }
    return { kept, duplicates };
  });
  const links = createMemo<Link[]>(() => {
    const postes = [...props.existing, ...plan().kept].filter((f) => f.kind === 'poste' && f.coordinates.length > 0);
    const out: Link[] = [];
    for (const r of installations()) {
      if (parse_coordinates(r.fields.position)) continue;
      const code = box_code(r.fields.name ?? '');
      if (!code) continue;
      const match = postes.find((f) => box_code(f.title) === code);
      if (match) out.push({ record: r, title: match.title, at: match.coordinates[0] });
    }
    return out;
  });
  const counts = createMemo(() =>
    (['poste', 'acces', 'signal', 'repere', 'zone'] as const)
      .map((k) => {
        const n = plan().kept.filter((f) => f.kind === k).length;
        return n === 0 ? null : kind_count(k, n);
      })
      .filter(Boolean)
      .join(' · '),
  );

  const run = async () => {
    const todo = plan().kept;
    const saved: FeatureItem[] = [];
    setBusy(true);
    setError(null);
    try {
      for (let i = 0; i < todo.length; i += 1) {
        saved.push(await maps_api.map_feature_save(props.projectId, null, 0, todo[i]));
        if ((i + 1) % 10 === 0 || i + 1 === todo.length) setProgress(`Import ${i + 1} / ${todo.length}…`);
      }
      if (fillLinks()) {
        for (const l of links()) {
          await projects_api.save_project_record({
            ...l.record,
            fields: { ...l.record.fields, position: format_imported({ lat: l.at[1], lng: l.at[0] }) },
          });
        }
      }
      props.onImported(saved, true);
    } catch (failure) {
      props.onImported(saved, false);
      const base = message_of(failure) || 'Import impossible.';
      setError(saved.length > 0 ? `${base} — ${plural(saved.length, 'élément importé', 'éléments importés')} avant l’erreur.` : base);
      setProgress(null);
    } finally {
      setBusy(false);
    }
  };

  const total = () => plan().kept.length;
  return (
    <Modal title="Importer une carte Google My Maps" onClose={props.onClose} busy={busy()} wide>
      <Show
        when={loaded()}
        fallback={
          <form
            class="form-stack"
            onSubmit={(e) => {
              e.preventDefault();
              void load(source());
            }}
          >
            <div class="field">
              <label class="field-label" for="kml-source">Lien de la carte (Google My Maps) ou chemin du fichier</label>
              <input
                id="kml-source"
                class="input"
                placeholder="https://www.google.com/maps/d/embed?mid=…"
                value={source()}
                onInput={(e) => setSource(e.currentTarget.value)}
              />
              <p class="field-hint">My Maps → ⋮ → Exporter au format KML/KMZ</p>
              <p class="field-hint">
                La carte doit être partagée « Tous les utilisateurs disposant du lien ». Le lien d’intégration, de partage ou d’édition convient.
              </p>
            </div>
            <FieldError message={error()} />
            <DialogActions
              actions={
                <>
                  <Action tone="secondary" disabled={busy()} onClick={() => void pickFile()}>
                    Choisir un fichier KML / KMZ
                  </Action>
                  <Action submit disabled={busy() || source().trim() === ''}>
                    {busy() ? 'Chargement…' : 'Charger'}
                  </Action>
                </>
              }
            />
          </form>
        }
      >
        {(map) => (
          <div class="form-stack">
            <p class="card-text">
              <strong>{map().name}</strong>
            </p>
            <table class="table">
              <thead>
                <tr>
                  <th scope="col">Importer</th>
                  <th scope="col">Calque</th>
                  <th scope="col">Éléments</th>
                  <th scope="col">Type</th>
                </tr>
              </thead>
              <tbody>
                <For each={map().layers}>
                  {(layer, i) => {
                    const points = layer.items.filter((x) => x.kind === 'point').length;
                    const zones = layer.items.length - points;
                    return (
                      <tr>
                        <td>
                          <input
                            type="checkbox"
                            id={`kml-layer-${i()}`}
                            checked={!!ticked()[layer.name]}
                            disabled={layer.items.length === 0 || busy()}
                            onChange={(e) => setTicked({ ...ticked(), [layer.name]: e.currentTarget.checked })}
                          />
                        </td>
                        <td>
                          <label for={`kml-layer-${i()}`}>{layer.name}</label>
                          <Show when={layer.lines > 0}>
                            <span class="card-note"> {plural(layer.lines, 'tracé non importé', 'tracés non importés')}</span>
                          </Show>
                        </td>
                        <td>
                          {points}
                          {zones > 0 ? ` + ${plural(zones, 'zone', 'zones')}` : ''}
                        </td>
                        <td>
                          <select
                            class="input select"
                            aria-label={`Type des points du calque ${layer.name}`}
                            value={types()[layer.name]}
                            disabled={busy()}
                            onChange={(e) => setTypes({ ...types(), [layer.name]: e.currentTarget.value as PointType })}
                          >
                            <For each={TYPES}>{(t) => <option value={t.value}>{t.label}</option>}</For>
                          </select>
                        </td>
                      </tr>
                    );
                  }}
                </For>
              </tbody>
            </table>
            <p class="card-text" role="status">
              {counts() || 'Aucun élément à importer'}
              {plan().duplicates > 0 ? ` · ${plan().duplicates} déjà sur la carte` : ''}
            </p>
            <Show when={links().length > 0}>
              <label class="checkbox-row">
                <input type="checkbox" checked={fillLinks()} onChange={(e) => setFillLinks(e.currentTarget.checked)} />
                <span>
                  Renseigner la position GPS de {plural(links().length, 'poste', 'postes')} de Données d’entrée
                  <span class="card-note"> {links().map((l) => `${l.record.fields.name} ← ${l.title}`).join(' · ')}</span>
                </span>
              </label>
            </Show>
            <ReadFailed what="Postes des Données d’entrée non lus : leur position GPS n’est pas renseignée" message={installationsFailure()} />
            <UnreadableRows rows={installationsUnreadable()} one="poste illisible, position GPS non renseignée" many="postes illisibles, position GPS non renseignée" />
            <Show when={progress()}>
              <p class="card-note" role="status">{progress()}</p>
            </Show>
            <FieldError message={error()} />
            <DialogActions
              onCancel={() => setLoaded(null)}
              cancel="Changer de carte"
              busy={busy()}
              disabled={total() === 0 && !(fillLinks() && links().length > 0)}
              onConfirm={() => void run()}
            >
              Importer {plural(total(), 'élément', 'éléments')}
            </DialogActions>
          </div>
        )}
      </Show>
    </Modal>
  );
}
