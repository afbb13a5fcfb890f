// A catalogue symbol's glyph as a small picture, for the palette.
import { For } from 'solid-js';
import { glyph_of, glyph_shapes } from './glyphs';
import type { Symbol } from './catalogue';

function pairs(points: number[]): string {
  const out: string[] = [];
  for (let i = 0; i + 1 < points.length; i += 2) out.push(`${points[i]},${points[i + 1]}`);
  return out.join(' ');
}

export function GlyphIcon(props: { symbol: Symbol }) {
  const glyph = () => glyph_of(props.symbol.key);
  const shapes = () => {
    const g = glyph();
    return g ? glyph_shapes(g, { x: 0, y: 0, w: g.w, h: g.h, mirror: 1, ink: props.symbol.kind === 'bsp' ? '#087eaa' : '#253d48', label: props.symbol.label }) : [];
  };
  return (
    <svg class="geo-glyph" viewBox={`-2 -2 ${(glyph()?.w ?? 40) + 4} ${(glyph()?.h ?? 40) + 4}`} aria-hidden="true">
      <For each={shapes()}>
        {(s) => {
          if (s.type === 'line') return <line x1={s.x1} y1={s.y1} x2={s.x2} y2={s.y2} stroke={s.stroke} stroke-width={s.width} stroke-dasharray={s.dash ? '2 1.5' : undefined} />;
          if (s.type === 'polyline') return <polyline points={pairs(s.points)} stroke={s.stroke} stroke-width={s.width} fill="none" />;
          if (s.type === 'polygon') return <polygon points={pairs(s.points)} stroke={s.stroke} stroke-width={s.width} fill={s.fill ?? 'none'} />;
          if (s.type === 'rect') return <rect x={s.x} y={s.y} width={s.w} height={s.h} stroke={s.stroke} stroke-width={s.width} fill={s.fill ?? 'none'} />;
          if (s.type === 'circle') return <circle cx={s.cx} cy={s.cy} r={s.r} stroke={s.stroke} stroke-width={s.width} fill={s.fill ?? 'none'} />;
          return (
            <text x={s.x} y={s.y} font-size={String(s.size)} font-weight={s.bold ? 'bold' : undefined} fill={s.fill} text-anchor={s.anchor ?? 'start'} font-family="Arial, sans-serif">
              {s.text}
            </text>
          );
        }}
      </For>
    </svg>
  );
}
