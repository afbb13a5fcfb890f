// LibreOffice, headless, as the check that an exported workbook opens: each file is converted to PDF in
// `outDir` under a throw-away profile (a shared one would lock between runs). Answers the PDFs' paths.
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

export function libreoffice_to_pdf(files: string[], outDir: string): string[] {
  const home = mkdtempSync(join(process.env.QV_TEST_TMP || tmpdir(), 'lo-'));
  execFileSync('libreoffice', ['--headless', '--norestore', '--convert-to', 'pdf', '--outdir', outDir, ...files], {
    env: { ...process.env, HOME: home },
    stdio: 'pipe',
    timeout: 90_000,
  });
  return files.map((f) => join(outDir, basename(f).replace(/\.[^.]+$/, '.pdf')));
}
