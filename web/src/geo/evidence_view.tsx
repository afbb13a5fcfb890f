// The evidence of a generated plan object ("preuve documentaire"): where it was read, how, its raw text, and the
// page area around it with its box outlined (for a workbook cell, the neighbouring rows as text; for a picture placed
// on a sheet, the area of the picture).
import { For, Show, createEffect, createSignal, on, onCleanup } from 'solid-js';
import type { Evidence, GeoPlan } from './model';
import { EVIDENCE, evidence_area, evidence_location, evidence_method, evidence_scale, is_workbook_evidence, nearby_rows } from './evidence';
import { decode_image, kind_of, open_image, open_pdf, workbook_sheets, type AnalysisSource } from './reading/sources';

type Area = [number, number, number, number];

/** The page area around the evidence, drawn on a canvas with the box outlined; null when the source cannot be read. */
async function render_area(projectId: string, source: AnalysisSource, e: Evidence): Promise<HTMLCanvasElement | null> {
  const draw = (w: number, h: number, area: Area, paint: (ctx: CanvasRenderingContext2D, k: number) => Promise<void> | void) => {
    const k = evidence_scale(area);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round((area[2] - area[0]) * k));
    canvas.height = Math.max(1, Math.round((area[3] - area[1]) * k));
    const ctx = canvas.getContext('2d')!;
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    return Promise.resolve(paint(ctx, k)).then(() => {
      const [x0, y0, x1, y1] = e.box;
      ctx.fillStyle = EVIDENCE.fill;
      ctx.strokeStyle = EVIDENCE.outline;
      ctx.lineWidth = 3;
      const r = [(x0 - area[0]) * k, (y0 - area[1]) * k, (x1 - x0) * k, (y1 - y0) * k] as const;
      ctx.fillRect(...r);
      ctx.strokeRect(...r);
      canvas.dataset.area = area.map((v) => Math.round(v)).join(',');
      canvas.dataset.page = `${w}x${h}`;
      return canvas;
    });
  };
  try {
    // A picture placed on a workbook sheet is drawn as an image source is.
    const picture = e.image ? (await workbook_sheets(projectId, source)).find((sh) => sh.name === e.sheet)?.images.find((i) => i.path === e.image) : undefined;
    if (e.image && !picture) return null;
    if (picture || kind_of(source) === 'image') {
      const bitmap = picture ? await decode_image(picture.bytes) : await open_image(projectId, source);
      const area = evidence_area(e.box, bitmap);
      const out = await draw(bitmap.width, bitmap.height, area, (ctx, k) => {
        ctx.drawImage(bitmap, area[0], area[1], area[2] - area[0], area[3] - area[1], 0, 0, (area[2] - area[0]) * k, (area[3] - area[1]) * k);
      });
      bitmap.close();
      return out;
    }
    const doc = await open_pdf(projectId, source);
    try {
      const page = await doc.getPage(e.page);
      const whole = page.getViewport({ scale: 1 });
      const area = evidence_area(e.box, whole);
      return await draw(Math.round(whole.width), Math.round(whole.height), area, async (ctx, k) => {
        const viewport = page.getViewport({ scale: k });
        await page.render({ canvasContext: ctx, canvas: ctx.canvas, viewport, transform: [1, 0, 0, 1, -area[0] * k, -area[1] * k] }).promise;
      });
    } finally {
      await doc.destroy();
    }
  } catch {
    return null;
  }
}

export function EvidenceView(props: { plan: GeoPlan; evidence: Evidence }) {
  const source = (): AnalysisSource | undefined => {
    const s = props.plan.sources.find((x) => x.id === props.evidence.sourceId);
    return s && { id: s.id, name: s.name, hash: s.hash, kind: s.kind };
  };
  const workbook = () => is_workbook_evidence(props.evidence);
  // Plain signals rather than resources: a resource read here would suspend the whole plan screen while the
  // page area renders.
  const [area, setArea] = createSignal<HTMLCanvasElement | null | undefined>(undefined);
  const [rows, setRows] = createSignal<{ row: number; text: string }[]>([]);
  createEffect(
    on([() => { const s = source(); return s ? `${s.id}:${s.hash}:${s.kind}` : ''; }, () => props.evidence], ([, e]) => {
      const s = source();
      let current = true;
      onCleanup(() => (current = false));
      setArea(undefined);
      setRows([]);
      if (!s) return;
      if (e.image && e.box.some((v) => v !== 0)) {
        void render_area(props.plan.projectId, s, e).then((canvas) => current && setArea(canvas));
      } else if (workbook()) {
        if (e.cell) {
          void workbook_sheets(props.plan.projectId, s)
            .catch(() => [])
            .then((sheets) => current && setRows(nearby_rows(sheets.flatMap((sheet) => sheet.cells), e)));
        }
      } else if (e.box.some((v) => v !== 0)) {
        void render_area(props.plan.projectId, s, e).then((canvas) => current && setArea(canvas));
      }
    }),
  );
  return (
    <section class="geo-evidence" data-testid="geo-evidence" aria-label={EVIDENCE.title}>
      <h3 class="setting-title">{EVIDENCE.title}</h3>
      <p class="card-note">{source()?.name ?? props.evidence.sourceId}</p>
      <p class="card-note" data-testid="geo-evidence-location">{evidence_location(props.evidence)}</p>
      <p class="card-note">{evidence_method(props.evidence)}</p>
      <p class="card-note">« {props.evidence.raw} »</p>
      <Show when={area()}>{(canvas) => <div class="geo-evidence-area" role="img" aria-label={`Zone de la page ${props.evidence.page}`}>{canvas()}</div>}</Show>
      <Show when={area() === null}><p class="card-note">{EVIDENCE.unavailable}</p></Show>
      <Show when={rows().length > 0}>
        <ul class="geo-evidence-rows">
          <For each={rows()}>{(r) => <li classList={{ current: r.text.split(' · ').some((t) => t.startsWith(`${props.evidence.cell} `)) }}>Ligne {r.row} · {r.text}</li>}</For>
        </ul>
      </Show>
      <p class="card-note">{EVIDENCE.notice}</p>
    </section>
  );
}
