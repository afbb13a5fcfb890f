// The material lines of a survey fiche in the field, one card per line, and the label scanner that fills them:
// the reading completed from the other lines, the NS1 catalogue, the designations remembered on this device and,
// with the network, the platform's OCR of the label.
import { For, Index, Show, createSignal, onCleanup } from 'solid-js';
import { new_item_id, type Fiche } from '../cahier_vt/model';
import { FieldScanner } from '../scan/field_scanner';
import { complete_field_reading, remember_designation, type FieldLine } from '../scan/field_reading';
import { close_scan_sound, prepare_scan_sound } from '../scan/sound';
import type { LabelReading } from '../scan/labels';
import { catalogue_by_designation, catalogue_by_symbol, label_ocr } from '../scan/catalogue';

export const MATERIAL_FIELDS: [string, string][] = [
  ['designation', 'Désignation / Type'],
  ['symbol', 'Symbole'],
  ['maker', 'Constructeur'],
  ['seriesLetter', 'Série lettre'],
  ['seriesNumber', 'Série n°'],
  ['manufactured', 'Fabrication'],
  ['functionDate', 'Mise en fonction'],
  ['function', 'Fonction'],
  ['line', 'Ligne'],
  ['pk', 'PK'],
  ['repere', 'Repère'],
];

type Line = Record<string, string>;

function blank_line(): Line {
  const line: Line = { id: new_item_id() };
  for (const [k] of MATERIAL_FIELDS) line[k] = '';
  return line;
}

export function SurveyLines(props: { fiche: Fiche; fillable: boolean; projectId: string; online: boolean; onChange: (f: Fiche) => void }) {
  const lines = () => (props.fiche.material ?? []) as Line[];
  const [scanning, setScanning] = createSignal<{ line: number | null } | null>(null);
  const [message, setMessage] = createSignal('');
  const [busy, setBusy] = createSignal(false);
  const update = (i: number, key: string, value: string) =>
    props.onChange({ ...props.fiche, material: lines().map((l, j) => (j === i ? { ...l, [key]: value } : l)) });
  onCleanup(close_scan_sound);
  const add = () => props.onChange({ ...props.fiche, material: [...lines(), blank_line()] });
  const scan = (line: number | null) => {
    prepare_scan_sound();
    setMessage('');
    setScanning({ line });
  };

  const scanned = async (reading: LabelReading, frame: HTMLCanvasElement | null) => {
    const requested = scanning()?.line ?? null;
    setScanning(null);
    setBusy(true);
    try {
      const out = await complete_field_reading(reading, lines() as FieldLine[], requested, {
        online: props.online,
        bySymbol: catalogue_by_symbol,
        byDesignation: catalogue_by_designation,
        ocr: frame ? () => label_ocr(props.projectId, frame) : null,
        storage: localStorage,
        progress: setMessage,
      });
      if (!out.nothing) {
        const current = lines();
        const filled = { ...(current[out.index] ?? blank_line()), ...out.line } as Line;
        props.onChange({ ...props.fiche, material: out.index < current.length ? current.map((l, j) => (j === out.index ? filled : l)) : [...current, filled] });
      }
      setMessage(out.message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section class="terrain-section" aria-label="Relevé du matériel">
      <Show when={lines().length === 0}>
        <p class="card-note">Ajoutez une ligne par matériel : désignation, symbole, constructeur, série et repère de l’installation.</p>
      </Show>
      <Index each={lines()}>
        {(line, i) => (
          <fieldset class="terrain-material" disabled={!props.fillable}>
            <legend class="field-label">Matériel {i + 1}</legend>
            <div class="field-row">
              <For each={MATERIAL_FIELDS}>
                {([key, label]) => (
                  <label class="field">
                    <span class="field-label">{label}</span>
                    <input
                      class="input"
                      value={line()[key] ?? ''}
                      onInput={(e) => update(i, key, e.currentTarget.value)}
                      onChange={(e) => key === 'designation' && remember_designation(localStorage, line().symbol ?? '', e.currentTarget.value)}
                    />
                  </label>
                )}
              </For>
            </div>
            <div class="button-row">
              <button type="button" class="button secondary" disabled={busy()} onClick={() => scan(i)}>
                Scanner l’étiquette<span class="visually-hidden"> du matériel {i + 1}</span>
              </button>
              <button
                type="button"
                class="button secondary"
                onClick={() => props.onChange({ ...props.fiche, material: lines().filter((_, j) => j !== i) })}
              >
                Supprimer ce matériel
              </button>
            </div>
          </fieldset>
        )}
      </Index>
      <Show when={message()}>
        <p class="notice" role="status" data-testid="terrain-scan-message">{message()}</p>
      </Show>
      <Show when={props.fillable}>
        <div class="button-row">
          <button type="button" class="button secondary" onClick={add}>
            Ajouter un matériel
          </button>
          <button type="button" class="button primary" disabled={busy()} onClick={() => scan(null)}>
            Scanner l’étiquette
          </button>
        </div>
      </Show>
      <Show when={scanning()}>
        <FieldScanner onDone={(r, frame) => void scanned(r, frame)} onClose={() => setScanning(null)} />
      </Show>
    </section>
  );
}
