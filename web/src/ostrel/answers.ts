// The assistant's layers that ask the program before the knowledge engine: the NS1 catalogue's symbols and the
// procedures' synthesis. Each answers null when it has nothing, so that the next layer answers.
import { ns1_api } from '../api/ns1';
import { procedures_api } from '../api/procedures';
import { format_symbol, symbol_digits } from '../ns1/model';
import { designation_in_question, symbol_in_question } from './builtin';

/** What the NS1 catalogue says of a symbol or an NS1 designation named in the question. */
export async function symbol_answer(question: string): Promise<string | null> {
  const symbol = symbol_in_question(question);
  const designation = symbol ? null : designation_in_question(question);
  if (!symbol && !designation) return null;
  try {
    const manual = await ns1_api.symbols(true, null).catch(() => null);
    if (symbol) {
      const hits = (manual?.entries ?? []).filter((e) => symbol_digits(e.symbol) === symbol);
      if (!hits.length) return null;
      const rows = await ns1_api.rows(hits.map((h) => h.rowId));
      if (!rows.length) return null;
      return rows
        .map((r) => `Symbole ${format_symbol(symbol)} : ${r.row.cells[1] || r.row.cells[0]} · repère ${r.row.cells[2]} · code ${r.row.cells[4]}`)
        .join('\n');
    }
    const rows = await ns1_api.search(designation!, '', '');
    const lines = rows.slice(0, 5).flatMap((r) => {
      const m = (manual?.entries ?? []).find((e) => e.rowId.replace(/^official-/, '') === r.id.replace(/^official-/, ''));
      return m ? [`${r.row.cells[1] || r.row.cells[0]} · repère ${r.row.cells[2]} : symbole ${format_symbol(m.symbol)}`] : [];
    });
    return lines.length ? lines.join('\n') : null;
  } catch {
    return null;
  }
}

/** A synthesis of the procedures, when they answer. */
export interface ProcedureSource {
  reference: string;
  title: string;
}
export async function procedure_answer(question: string): Promise<{ text: string; procedureSources: ProcedureSource[] } | null> {
  for (const search of [procedures_api.procedure_remote_search, procedures_api.procedure_search]) {
    try {
      const reply = await search(question);
      if (reply.synthesis?.text) {
        const procedureSources = reply.items.map((i) => ({ reference: String(i.reference ?? ''), title: String(i.title ?? '') }));
        return { text: reply.synthesis.text, procedureSources };
      }
      if (reply.items?.length) return null;
    } catch {
      // The next layer answers.
    }
  }
  return null;
}
