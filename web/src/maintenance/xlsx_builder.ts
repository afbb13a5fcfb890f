// A small workbook writer for forms built from scratch (no template): cells with values, formulas, rich runs and
// styles (deduplicated), merges, column widths, row heights, a picture and scatter charts, zipped as .xlsx.
import { strToU8, zipSync } from 'fflate';
import { col_letters } from './rules';

export interface CellStyle {
  bold?: boolean;
  italic?: boolean;
  size?: number;
  color?: string;
  font?: string;
  fill?: string;
  fmt?: string;
  border?: boolean;
  h?: 'left' | 'center' | 'right';
  v?: 'top' | 'center' | 'bottom';
  wrap?: boolean;
  strike?: boolean;
}

export type XValue = string | number | { f: string; cached: number | string | null } | { runs: { t: string; bold?: boolean; size?: number; color?: string; sub?: boolean; strike?: boolean }[] };

export interface ScatterSeries {
  name: string;
  x: string;
  y: string;
  color: string;
}

export interface ScatterChart {
  title: string;
  from: [number, number];
  to: [number, number];
  series: ScatterSeries[];
  xAxis: { title: string; min: number; max: number; major: number; fmt: string };
  yAxis: { title: string; min: number; max: number; major: number; fmt: string };
}

export class XSheet {
  cells = new Map<string, { v: XValue; s: number }>();
  merges: string[] = [];
  widths = new Map<number, number>();
  heights = new Map<number, number>();
  charts: ScatterChart[] = [];
  picture: { bytes: Uint8Array; png: boolean; w: number; h: number; offset: number } | null = null;
  landscape = false;
  margin = 0.4;
  constructor(public name: string, private book: XBook) {}

  set(ref: string, v: XValue, style: CellStyle = {}) {
    this.cells.set(ref, { v, s: this.book.style(style) });
  }

  style_only(ref: string, style: CellStyle) {
    const found = this.cells.get(ref);
    this.cells.set(ref, { v: found?.v ?? '', s: this.book.style(style) });
  }

  merge(range: string, style?: CellStyle) {
    this.merges.push(range);
    if (style) {
      const [a, b] = range.split(':');
      for (const ref of refs_between(a, b)) if (!this.cells.has(ref)) this.style_only(ref, style);
    }
  }
}

const esc = (t: string) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');


function parse_ref(ref: string): [number, number] {
  const m = /^([A-Z]+)(\d+)$/.exec(ref)!;
  let c = 0;
  for (const ch of m[1]) c = c * 26 + ch.charCodeAt(0) - 64;
  return [Number(m[2]), c];
}

function refs_between(a: string, b: string): string[] {
  const [r1, c1] = parse_ref(a);
  const [r2, c2] = parse_ref(b);
  const out: string[] = [];
  for (let r = r1; r <= r2; r++) for (let c = c1; c <= c2; c++) out.push(`${col_letters(c)}${r}`);
  return out;
}

/**
 * A typed text as a number only when the whole text is one finite number (blanks as thousands separators, a
 * decimal comma or point, a sign): "12,5" and "1 250" are numbers, "2020-03-15" and "1 - 2" stay texts.
 */
export function numeric_value(text: string): number | null {
  // Blanks only between digits (thousands); then one sign, digits and at most one decimal separator.
  const compact = text.trim().replace(/(\d)\s+(?=\d)/g, '$1').replace(',', '.');
  if (!/^[+-]?(\d+(\.\d+)?|\.\d+)$/.test(compact)) return null;
  const n = Number(compact);
  return Number.isFinite(n) ? n : null;
}

export class XBook {
  sheets: XSheet[] = [];
  private styles: string[] = [JSON.stringify({})];
  private style_ids = new Map<string, number>([[JSON.stringify({}), 0]]);

  sheet(name: string): XSheet {
    const s = new XSheet(name.slice(0, 31), this);
    this.sheets.push(s);
    return s;
  }

  style(st: CellStyle): number {
    const key = JSON.stringify(Object.fromEntries(Object.entries(st).filter(([, v]) => v !== undefined).sort()));
    let i = this.style_ids.get(key);
    if (i === undefined) {
      this.styles.push(key);
      i = this.styles.length - 1;
      this.style_ids.set(key, i);
    }
    return i;
  }

  private styles_xml(): string {
    const fonts: string[] = [];
    const fills: string[] = ['<fill><patternFill patternType="none"/></fill>', '<fill><patternFill patternType="gray125"/></fill>'];
    const fmts: string[] = [];
    const xfs: string[] = [];
    const index = <T>(list: T[], item: T) => {
      let i = list.indexOf(item);
      if (i < 0) {
        list.push(item);
        i = list.length - 1;
      }
      return i;
    };
    for (const raw of this.styles) {
      const s = JSON.parse(raw) as CellStyle;
      const font =
        `<font>${s.bold ? '<b/>' : ''}${s.italic ? '<i/>' : ''}${s.strike ? '<strike/>' : ''}<sz val="${s.size ?? 9}"/>` +
        `<color rgb="FF${s.color ?? '000000'}"/><name val="${esc(s.font ?? 'Arial')}"/></font>`;
      const fontId = index(fonts, font);
      const fillId = s.fill ? index(fills, `<fill><patternFill patternType="solid"><fgColor rgb="FF${s.fill}"/><bgColor indexed="64"/></patternFill></fill>`) : 0;
      const fmtId = s.fmt ? 164 + index(fmts, s.fmt) : 0;
      const align = s.h || s.v || s.wrap ? `<alignment${s.h ? ` horizontal="${s.h}"` : ''} vertical="${s.v ?? 'center'}"${s.wrap ? ' wrapText="1"' : ''}/>` : '';
      xfs.push(
        `<xf numFmtId="${fmtId}" fontId="${fontId}" fillId="${fillId}" borderId="${s.border ? 1 : 0}" xfId="0"` +
          `${fmtId ? ' applyNumberFormat="1"' : ''} applyFont="1"${fillId ? ' applyFill="1"' : ''}${s.border ? ' applyBorder="1"' : ''}${align ? ' applyAlignment="1">' + align + '</xf>' : '/>'}`,
      );
    }
    const thin = '<left style="thin"><color rgb="FF7F8790"/></left><right style="thin"><color rgb="FF7F8790"/></right><top style="thin"><color rgb="FF7F8790"/></top><bottom style="thin"><color rgb="FF7F8790"/></bottom><diagonal/>';
    return (
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' +
      (fmts.length ? `<numFmts count="${fmts.length}">${fmts.map((f, i) => `<numFmt numFmtId="${164 + i}" formatCode="${esc(f)}"/>`).join('')}</numFmts>` : '') +
      `<fonts count="${fonts.length}">${fonts.join('')}</fonts><fills count="${fills.length}">${fills.join('')}</fills>` +
      `<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border><border>${thin}</border></borders>` +
      '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
      `<cellXfs count="${xfs.length}">${xfs.join('')}</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>`
    );
  }

  private sheet_xml(s: XSheet, drawingRel: string | null): string {
    const rows = new Map<number, [number, string][]>();
    for (const [ref, cell] of s.cells) {
      const [r, c] = parse_ref(ref);
      const v = cell.v;
      let xml: string;
      if (typeof v === 'number') xml = `<c r="${ref}" s="${cell.s}"><v>${v}</v></c>`;
      else if (typeof v === 'string') {
        const n = numeric_value(v);
        xml = n !== null ? `<c r="${ref}" s="${cell.s}"><v>${n}</v></c>` : v === '' ? `<c r="${ref}" s="${cell.s}"/>` : `<c r="${ref}" s="${cell.s}" t="inlineStr"><is><t xml:space="preserve">${esc(v)}</t></is></c>`;
      } else if ('f' in v) {
        const cached = v.cached === null ? '' : typeof v.cached === 'number' ? `<v>${v.cached}</v>` : `<v>${esc(v.cached)}</v>`;
        xml = `<c r="${ref}" s="${cell.s}"${typeof v.cached === 'string' ? ' t="str"' : ''}><f>${esc(v.f)}</f>${cached}</c>`;
      } else {
        const runs = v.runs
          .map((run) => `<r><rPr>${run.bold ? '<b/>' : ''}${run.strike ? '<strike/>' : ''}${run.sub ? '<vertAlign val="subscript"/>' : ''}<sz val="${run.size ?? 9}"/><color rgb="FF${run.color ?? '000000'}"/><rFont val="Arial"/></rPr><t xml:space="preserve">${esc(run.t)}</t></r>`)
          .join('');
        xml = `<c r="${ref}" s="${cell.s}" t="inlineStr"><is>${runs}</is></c>`;
      }
      const row = rows.get(r);
      if (row) row.push([c, xml]);
      else rows.set(r, [[c, xml]]);
    }
    const allRows = [...new Set([...rows.keys(), ...s.heights.keys()])].sort((a, b) => a - b);
    const data = allRows
      .map((r) => {
        const h = s.heights.get(r);
        const cells = (rows.get(r) ?? []).sort((a, b) => a[0] - b[0]).map(([, x]) => x).join('');
        return `<row r="${r}"${h ? ` ht="${h}" customHeight="1"` : ''}>${cells}</row>`;
      })
      .join('');
    const cols = [...s.widths.entries()].sort((a, b) => a[0] - b[0]).map(([c, w]) => `<col min="${c}" max="${c}" width="${w}" customWidth="1"/>`).join('');
    const m = s.margin;
    return (
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
      '<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr><sheetViews><sheetView showGridLines="0" workbookViewId="0"/></sheetViews>' +
      (cols ? `<cols>${cols}</cols>` : '') +
      `<sheetData>${data}</sheetData>` +
      (s.merges.length ? `<mergeCells count="${s.merges.length}">${s.merges.map((r) => `<mergeCell ref="${r}"/>`).join('')}</mergeCells>` : '') +
      '<printOptions horizontalCentered="1"/>' +
      `<pageMargins left="${m}" right="${m}" top="${m}" bottom="${m}" header="0.2" footer="0.2"/>` +
      `<pageSetup paperSize="9" orientation="${s.landscape ? 'landscape' : 'portrait'}" fitToWidth="1" fitToHeight="1"/>` +
      (drawingRel ? `<drawing r:id="${drawingRel}"/>` : '') +
      '</worksheet>'
    );
  }

  private chart_xml(ch: ScatterChart): string {
    const axis = (id: number, cross: number, pos: string, a: ScatterChart['xAxis']) =>
      `<c:valAx><c:axId val="${id}"/><c:scaling><c:orientation val="minMax"/><c:max val="${a.max}"/><c:min val="${a.min}"/></c:scaling><c:delete val="0"/>` +
      `<c:axPos val="${pos}"/><c:majorGridlines/><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>${esc(a.title)}</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/></c:title>` +
      `<c:numFmt formatCode="${esc(a.fmt)}" sourceLinked="0"/><c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>` +
      `<c:crossAx val="${cross}"/><c:crosses val="autoZero"/><c:crossBetween val="midCat"/><c:majorUnit val="${a.major}"/></c:valAx>`;
    const series = ch.series
      .map(
        (s, i) =>
          `<c:ser><c:idx val="${i}"/><c:order val="${i}"/><c:tx><c:v>${esc(s.name)}</c:v></c:tx><c:spPr><a:ln w="22225"><a:solidFill><a:srgbClr val="${s.color}"/></a:solidFill></a:ln></c:spPr>` +
          `<c:marker><c:symbol val="circle"/><c:size val="4"/></c:marker><c:xVal><c:numRef><c:f>${esc(s.x)}</c:f></c:numRef></c:xVal><c:yVal><c:numRef><c:f>${esc(s.y)}</c:f></c:numRef></c:yVal><c:smooth val="0"/></c:ser>`,
      )
      .join('');
    return (
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
      `<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>${esc(ch.title)}</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/></c:title><c:autoTitleDeleted val="0"/>` +
      `<c:plotArea><c:layout/><c:scatterChart><c:scatterStyle val="lineMarker"/><c:varyColors val="0"/>${series}<c:axId val="1"/><c:axId val="2"/></c:scatterChart>` +
      `${axis(1, 2, 'b', ch.xAxis)}${axis(2, 1, 'l', ch.yAxis)}</c:plotArea><c:plotVisOnly val="1"/></c:chart></c:chartSpace>`
    );
  }

  /** The workbook's bytes. */
  bytes(): Uint8Array {
    const files: Record<string, Uint8Array> = {};
    const types: string[] = [];
    const over = (part: string, type: string) => types.push(`<Override PartName="${part}" ContentType="${type}"/>`);
    let chartN = 0;
    let drawingN = 0;
    let mediaN = 0;
    this.sheets.forEach((s, i) => {
      const n = i + 1;
      let drawingRel: string | null = null;
      if (s.charts.length || s.picture) {
        drawingN++;
        drawingRel = 'rId1';
        const anchors: string[] = [];
        const rels: string[] = [];
        if (s.picture) {
          mediaN++;
          const ext = s.picture.png ? 'png' : 'jpeg';
          files[`xl/media/image${mediaN}.${ext}`] = s.picture.bytes;
          rels.push(`<Relationship Id="rIdP" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image${mediaN}.${ext}"/>`);
          const emu = 9525;
          const off = s.picture.offset * emu;
          anchors.push(
            `<xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>${off}</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>${off}</xdr:rowOff></xdr:from>` +
              `<xdr:ext cx="${Math.round(s.picture.w * emu)}" cy="${Math.round(s.picture.h * emu)}"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="Logo"/><xdr:cNvPicPr/></xdr:nvPicPr>` +
              `<xdr:blipFill><a:blip r:embed="rIdP"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>`,
          );
        }
        s.charts.forEach((ch, k) => {
          chartN++;
          files[`xl/charts/chart${chartN}.xml`] = strToU8(this.chart_xml(ch));
          over(`/xl/charts/chart${chartN}.xml`, 'application/vnd.openxmlformats-officedocument.drawingml.chart+xml');
          rels.push(`<Relationship Id="rIdC${k}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" Target="../charts/chart${chartN}.xml"/>`);
          anchors.push(
            `<xdr:twoCellAnchor><xdr:from><xdr:col>${ch.from[1]}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>${ch.from[0]}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>` +
              `<xdr:to><xdr:col>${ch.to[1]}</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>${ch.to[0]}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>` +
              `<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="${10 + k}" name="Graphique ${k + 1}"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>` +
              '<xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">' +
              `<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rIdC${k}"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>`,
          );
        });
        files[`xl/drawings/drawing${drawingN}.xml`] = strToU8(
          '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
            anchors.join('') +
            '</xdr:wsDr>',
        );
        files[`xl/drawings/_rels/drawing${drawingN}.xml.rels`] = strToU8(`<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels.join('')}</Relationships>`);
        over(`/xl/drawings/drawing${drawingN}.xml`, 'application/vnd.openxmlformats-officedocument.drawing+xml');
        files[`xl/worksheets/_rels/sheet${n}.xml.rels`] = strToU8(
          `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing${drawingN}.xml"/></Relationships>`,
        );
      }
      files[`xl/worksheets/sheet${n}.xml`] = strToU8(this.sheet_xml(s, drawingRel));
      over(`/xl/worksheets/sheet${n}.xml`, 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml');
    });
    files['xl/workbook.xml'] = strToU8(
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
        `<bookViews><workbookView activeTab="0"/></bookViews><sheets>${this.sheets.map((s, i) => `<sheet name="${esc(s.name)}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join('')}</sheets>` +
        '<calcPr calcId="191029" fullCalcOnLoad="1"/></workbook>',
    );
    files['xl/_rels/workbook.xml.rels'] = strToU8(
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        this.sheets.map((_, i) => `<Relationship Id="rId${i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet${i + 1}.xml"/>`).join('') +
        `<Relationship Id="rId${this.sheets.length + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>`,
    );
    files['xl/styles.xml'] = strToU8(this.styles_xml());
    files['_rels/.rels'] = strToU8(
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    );
    files['[Content_Types].xml'] = strToU8(
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
        '<Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/>' +
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>' +
        types.join('') +
        '</Types>',
    );
    return zipSync(files, { level: 6 });
  }
}
