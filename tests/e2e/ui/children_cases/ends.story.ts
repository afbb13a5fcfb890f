// Each story starts a process that would outlive it, writes its pid to the file named by QV_CHILDREN_PIDS, and then
// ends badly: its test fails, its worker is killed, or it never ends the process itself.
import { test, expect } from '@playwright/test';
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import { child_scope, start_child } from '../children';

const pids = process.env.QV_CHILDREN_PIDS!;
const scope = child_scope();

test.afterEach(() => scope.end());

async function started(pid_file: string): Promise<number> {
  await expect.poll(() => existsSync(pid_file) && readFileSync(pid_file, 'utf8').trim() !== '').toBe(true);
  return Number(readFileSync(pid_file, 'utf8').trim());
}

// A shell of the group, and a process it started in the background: both go with the group.
async function start(how: typeof start_child, name: string): Promise<void> {
  const pid_file = `${pids}.${name}`;
  const child = how('sh', ['-c', 'sleep 300 & echo $! > "$1"; wait', 'sh', pid_file], { stdio: 'ignore' });
  appendFileSync(pids, `${child.pid}\n${await started(pid_file)}\n`);
}

test('a story that fails', async () => {
  await start((c, a, o) => scope.start(c, a, o), 'failed');
  expect('the bench').toBe('ended by the hook');
});

test('a story whose worker is killed', async () => {
  await start(start_child, 'killed');
  process.kill(process.pid, 'SIGKILL');
});

test('a story that leaves its process to the worker’s end', async () => {
  await start(start_child, 'left');
});
