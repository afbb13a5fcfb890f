// Every process a story starts through `children.ts` ends with it: when the story fails (its hook ends it), when
// its worker is killed (the watcher beside the group ends it), and when nothing ends it (the worker's exit does).
import { test, expect } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const e2e = join(__dirname, '..');

function running(pid: number): boolean {
  // A zombie has ended: only its parent has not read its status yet.
  const stat = `/proc/${pid}/stat`;
  return existsSync(stat) && !/^\d+ \(.*\) Z /.test(readFileSync(stat, 'utf8'));
}

test('no process a story started outlives it, whether the story fails, its worker is killed or it ends nothing', async () => {
  test.setTimeout(120_000);
  const dir = mkdtempSync(join(process.env.QV_TEST_TMP ?? tmpdir(), 'children-'));
  const pids = join(dir, 'pids');
  let status = 0;
  try {
    execFileSync(process.execPath, [require.resolve('@playwright/test/cli'), 'test', '--config', join(e2e, 'ui', 'children_cases', 'config.ts'),
      '--output', join(dir, 'results')], { cwd: e2e, env: { ...process.env, QV_CHILDREN_PIDS: pids, CI: '' }, stdio: 'pipe' });
  } catch (e) {
    status = (e as { status: number }).status;
  }
  // One story fails and one loses its worker: the run says so.
  expect(status).toBe(1);
  const started = readFileSync(pids, 'utf8').trim().split('\n').map(Number);
  // Two processes for each of the three stories.
  expect(started).toHaveLength(6);
  await expect.poll(() => started.filter(running), { timeout: 15_000 }).toEqual([]);
  rmSync(dir, { recursive: true, force: true });
});
