// The illustrations of the bipolar cut-out memo, drawn as SVG: the principle with the contacts closed and
// open, its equivalent circuit, a pedal's double-contact element, the CM / VCM circuit, the contacts under a
// motor's cover and the reading grids. Schematic drawings of our own, not the equipment's wiring diagrams.
import { For, type JSX } from 'solid-js';

export const FIGURE_TITLES: Record<string, string> = {
  'principe-ferme': 'Contacts fermés : 24 V sur V1 et sur V2',
  'principe-ouvert': 'Contacts ouverts : 12 V sur chacun',
  'schema-equivalent': 'Schéma équivalent, contacts ouverts',
  'svm-detecteur': 'Pédale : élément à double contact',
  'circuit-vcm': 'Circuit commandé par CM et VCM',
  'capot-contacts': 'Contacts de contrôle sous le capot',
  'grille-aiguille': 'Grille de lecture d’une aiguille (V1 / V2)',
  'grille-vcc': 'Grille de lecture du contrôleur VCC (V1 / V2)',
};

const INK = '#1d2b33';
const PLUS = '#c62828';
const MINUS = '#1f5fbf';

function Text(props: { x: number; y: number; children: string; size?: number; anchor?: 'start' | 'middle' | 'end'; bold?: boolean; fill?: string }) {
  return (
    <text x={props.x} y={props.y} font-size={String(props.size ?? 11)} text-anchor={props.anchor ?? 'middle'} font-weight={props.bold ? '700' : '400'} font-family="Arial, sans-serif" fill={props.fill ?? INK}>
      {props.children}
    </text>
  );
}

/** A contact between (x, y) and (x + 30, y): closed, a straight blade; open, a raised blade. */
function Contact(props: { x: number; y: number; open: boolean; colour: string; label: string }) {
  return (
    <g>
      <circle cx={props.x} cy={props.y} r="2.5" fill={props.colour} />
      <circle cx={props.x + 30} cy={props.y} r="2.5" fill={props.colour} />
      <line x1={props.x} y1={props.y} x2={props.x + 30} y2={props.open ? props.y - 12 : props.y} stroke={props.colour} stroke-width="2.5" />
      <Text x={props.x + 15} y={props.y - 16} size={10}>{props.label}</Text>
    </g>
  );
}

function Meter(props: { x: number; y: number; name: string; value: string }) {
  return (
    <g>
      <circle cx={props.x} cy={props.y} r="14" fill="#fff" stroke={INK} stroke-width="1.6" />
      <Text x={props.x} y={props.y + 4} bold>{props.name}</Text>
      <Text x={props.x - 30} y={props.y - 8} bold fill="#0b6b3a">{props.value}</Text>
    </g>
  );
}

/** The principle: source on the left, the + and − contacts, the relay on the right, V1 and V2 crossed. */
function Principle(props: { open: boolean }) {
  const value = () => (props.open ? '12 V' : '24 V');
  return (
    <>
      <line x1="40" y1="40" x2="40" y2="140" stroke={INK} stroke-width="1.5" />
      <line x1="30" y1="84" x2="50" y2="84" stroke={INK} stroke-width="3" />
      <line x1="34" y1="96" x2="46" y2="96" stroke={INK} stroke-width="3" />
      <Text x={22} y={94} anchor="end">24 V</Text>
      <line x1="40" y1="40" x2="110" y2="40" stroke={PLUS} stroke-width="2" />
      <Contact x={110} y={40} open={props.open} colour={PLUS} label="contact +" />
      <line x1="140" y1="40" x2="270" y2="40" stroke={PLUS} stroke-width="2" />
      <line x1="40" y1="140" x2="110" y2="140" stroke={MINUS} stroke-width="2" />
      <Contact x={110} y={140} open={props.open} colour={MINUS} label="contact −" />
      <line x1="140" y1="140" x2="270" y2="140" stroke={MINUS} stroke-width="2" />
      <rect x="255" y="70" width="30" height="40" fill="#fff" stroke={INK} stroke-width="1.6" />
      <Text x={270} y={94}>R</Text>
      <Text x={300} y={64} size={9}>relais</Text>
      <line x1="270" y1="40" x2="270" y2="70" stroke={INK} stroke-width="1.5" />
      <line x1="270" y1="110" x2="270" y2="140" stroke={INK} stroke-width="1.5" />
      {/* V1: charge side of + to source side of −; V2: source side of + to charge side of −. */}
      <polyline points="155,40 155,78 190,78" fill="none" stroke={INK} stroke-width="1" />
      <polyline points="220,78 232,78 232,158 95,158 95,140" fill="none" stroke={INK} stroke-width="1" />
      <polyline points="95,40 95,20 240,20 240,112 220,112" fill="none" stroke={INK} stroke-width="1" />
      <polyline points="190,112 155,112 155,140" fill="none" stroke={INK} stroke-width="1" />
      <Meter x={205} y={78} name="V1" value={value()} />
      <Meter x={205} y={112} name="V2" value={value()} />
    </>
  );
}

function Grid(props: { columns: string[]; rows: [string, string[]][] }) {
  const w = () => 220 / props.columns.length;
  return (
    <>
      <For each={props.columns}>
        {(c, i) => (
          <>
            <rect x={100 + i() * w()} y="20" width={w()} height="30" fill="#e6eef3" stroke={INK} stroke-width="1" />
            <Text x={100 + i() * w() + w() / 2} y={39} size={8.5} bold>{c}</Text>
          </>
        )}
      </For>
      <For each={props.rows}>
        {([label, cells], r) => (
          <>
            <rect x="0" y={50 + r() * 40} width="100" height="40" fill="#f4f7f8" stroke={INK} stroke-width="1" />
            <Text x={50} y={74 + r() * 40} size={10} bold>{label}</Text>
            <For each={cells}>
              {(v, i) => (
                <>
                  <rect x={100 + i() * w()} y={50 + r() * 40} width={w()} height="40" fill={v.startsWith('24') ? '#e3f4e8' : '#fdf3dd'} stroke={INK} stroke-width="1" />
                  <Text x={100 + i() * w() + w() / 2} y={74 + r() * 40} size={9.5} bold>{v}</Text>
                </>
              )}
            </For>
          </>
        )}
      </For>
    </>
  );
}

const DRAWINGS: Record<string, () => JSX.Element> = {
  'principe-ferme': () => <Principle open={false} />,
  'principe-ouvert': () => <Principle open={true} />,
  'schema-equivalent': () => (
    <>
      <rect x="20" y="30" width="280" height="110" rx="4" fill="none" stroke={INK} stroke-width="1.6" />
      <rect x="45" y="18" width="50" height="24" fill="#fff" stroke={INK} stroke-width="1.6" />
      <Text x={70} y={34} bold>V2 · Rv</Text>
      <rect x="135" y="18" width="50" height="24" fill="#fff" stroke={INK} stroke-width="1.6" />
      <Text x={160} y={34} bold>R</Text>
      <rect x="225" y="18" width="50" height="24" fill="#fff" stroke={INK} stroke-width="1.6" />
      <Text x={250} y={34} bold>V1 · Rv</Text>
      <line x1="150" y1="132" x2="170" y2="132" stroke={INK} stroke-width="3" />
      <line x1="154" y1="148" x2="166" y2="148" stroke={INK} stroke-width="3" />
      <rect x="145" y="136" width="30" height="8" fill="#fff" />
      <Text x={160} y={168}>24 V</Text>
      <Text x={160} y={80} size={11}>U = (2 × Rv + R) × i</Text>
      <Text x={160} y={98} size={10}>R ≈ 600 Ω négligeable devant Rv ≈ 632 kΩ</Text>
      <Text x={160} y={116} size={10} bold>chaque voltmètre lit la moitié : 12 V</Text>
    </>
  ),
  'svm-detecteur': () => (
    <>
      <rect x="20" y="128" width="280" height="10" fill="#9aa5ab" />
      <rect x="120" y="138" width="80" height="22" fill="#9aa5ab" />
      <Text x={40} y={124} size={9} anchor="start">rail</Text>
      <polygon points="150,128 190,96 198,102 162,128" fill="#5b6b73" />
      <Text x={214} y={98} size={9} anchor="start">levier actionné par le boudin</Text>
      <rect x="40" y="28" width="150" height="62" rx="4" fill="#fff" stroke={INK} stroke-width="1.6" />
      <Text x={115} y={44} size={10} bold>élément à double contact</Text>
      <Contact x={60} y={70} open={false} colour={PLUS} label="+" />
      <Contact x={120} y={70} open={false} colour={MINUS} label="−" />
      <line x1="170" y1="90" x2="180" y2="110" stroke={INK} stroke-width="1.2" stroke-dasharray="3 2" />
    </>
  ),
  'circuit-vcm': () => (
    <>
      <line x1="30" y1="50" x2="290" y2="50" stroke={PLUS} stroke-width="2" />
      <line x1="30" y1="130" x2="290" y2="130" stroke={MINUS} stroke-width="2" />
      <rect x="84" y="40" width="36" height="20" fill="#fff" />
      <Contact x={88} y={50} open={false} colour={PLUS} label="CM +" />
      <rect x="164" y="40" width="36" height="20" fill="#fff" />
      <Contact x={168} y={50} open={false} colour={PLUS} label="VCM +" />
      <rect x="84" y="120" width="36" height="20" fill="#fff" />
      <Contact x={88} y={130} open={false} colour={MINUS} label="CM −" />
      <rect x="164" y="120" width="36" height="20" fill="#fff" />
      <Contact x={168} y={130} open={false} colour={MINUS} label="VCM −" />
      <rect x="262" y="70" width="28" height="40" fill="#fff" stroke={INK} stroke-width="1.6" />
      <line x1="276" y1="50" x2="276" y2="70" stroke={INK} stroke-width="1.5" />
      <line x1="276" y1="110" x2="276" y2="130" stroke={INK} stroke-width="1.5" />
      <Text x={276} y={94}>R</Text>
      <Text x={20} y={94} anchor="start" size={10}>source</Text>
      <Text x={150} y={96} size={10}>chaque organe coupe les deux pôles</Text>
    </>
  ),
  'capot-contacts': () => (
    <>
      <rect x="20" y="16" width="280" height="148" rx="8" fill="#f4f7f8" stroke={INK} stroke-width="1.6" />
      <Text x={160} y={32} size={10} bold>capot ouvert</Text>
      <rect x="40" y="44" width="110" height="100" rx="4" fill="#fff" stroke={INK} stroke-width="1.2" />
      <Text x={95} y={60} size={10} bold>contrôle N</Text>
      <Contact x={80} y={90} open={false} colour={PLUS} label="+" />
      <Contact x={80} y={126} open={false} colour={MINUS} label="−" />
      <rect x="170" y="44" width="110" height="100" rx="4" fill="#fff" stroke={INK} stroke-width="1.2" />
      <Text x={225} y={60} size={10} bold>contrôle R</Text>
      <Contact x={210} y={90} open={true} colour={PLUS} label="+" />
      <Contact x={210} y={126} open={true} colour={MINUS} label="−" />
    </>
  ),
  'grille-aiguille': () => (
    <Grid
      columns={['Normal', 'En course', 'Renversé']}
      rows={[
        ['Contrôle N', ['24 V / 24 V', '12 V / 12 V', '12 V / 12 V']],
        ['Contrôle R', ['12 V / 12 V', '12 V / 12 V', '24 V / 24 V']],
      ]}
    />
  ),
  'grille-vcc': () => (
    <Grid columns={['Verrou en place', 'Dégagé', 'Repris']} rows={[['Contrôle VCC', ['24 V / 24 V', '12 V / 12 V', '24 V / 24 V']]]} />
  ),
};

export const FIGURE_IDS = Object.keys(DRAWINGS);

export function CutoutFigure(props: { id: string }) {
  const title = () => FIGURE_TITLES[props.id] ?? props.id;
  return (
    <figure class="memo-figure">
      <svg viewBox="0 0 320 180" role="img" aria-label={title()}>
        {DRAWINGS[props.id]?.()}
      </svg>
      <figcaption class="card-note">{title()}</figcaption>
    </figure>
  );
}
