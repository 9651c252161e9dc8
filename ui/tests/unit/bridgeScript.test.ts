// The script the launcher window injects as `window.morvaIpc`, run against a stand-in message channel.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';

const MALFORMED = 'malformed answer from the launcher';

function injectedScript(): string {
  const source = readFileSync(resolve(__dirname, '../../../src/shell/bridge_script.cpp'), 'utf8');
  const m = /R"JS\(([\s\S]*?)\)JS"/.exec(source);
  if (!m) throw new Error('no script in bridge_script.cpp');
  return m[1];
}

describe('injected bridge script', () => {
  let answer = '';
  const sent: unknown[] = [];
  let invoke: (command: string, args?: unknown) => Promise<unknown>;

  beforeAll(() => {
    const w = window as unknown as { webkit: unknown; morvaIpc: { invoke: typeof invoke } };
    w.webkit = {
      messageHandlers: {
        morvaIpc: {
          postMessage: (text: string) => {
            sent.push(JSON.parse(text));
            return Promise.resolve(answer);
          },
        },
      },
    };
    new Function(injectedScript())();
    invoke = w.morvaIpc.invoke;
  });

  it('sends the command and its arguments as JSON text', async () => {
    answer = '{"ok":true,"value":null}';
    await invoke('list_instances');
    expect(sent.at(-1)).toEqual({ kind: 'invoke', cmd: 'list_instances', args: {} });
  });

  it('builds records from a table with their keys in order', async () => {
    answer = JSON.stringify({ ok: true, table: { keys: ['b', 'a', '__proto__'], cells: [1, [2], { x: 3 }, 4, 5, null] } });
    const rows = (await invoke('list_instances')) as Array<Record<string, unknown>>;
    expect(rows).toHaveLength(2);
    expect(Object.keys(rows[0])).toEqual(['b', 'a', '__proto__']);
    expect(Object.getPrototypeOf(rows[0])).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(rows[0], '__proto__')?.value).toEqual({ x: 3 });
    expect(rows[1]).toMatchObject({ b: 4, a: 5 });
  });

  const answers: Array<[string, unknown, unknown]> = [
    ['a plain value', { ok: true, value: { a: 1 } }, { resolves: { a: 1 } }],
    ['an error', { ok: false, error: 'io: kaputt' }, { rejects: 'io: kaputt' }],
    ['no envelope', [1, 2], { rejects: MALFORMED }],
    ['a key that is an array', { ok: true, table: { keys: [['__proto__']], cells: [{ polluted: true }] } }, { rejects: MALFORMED }],
    ['a key that is a number', { ok: true, table: { keys: [1], cells: [2] } }, { rejects: MALFORMED }],
    ['a key that is null', { ok: true, table: { keys: ['a', null], cells: [1, 2] } }, { rejects: MALFORMED }],
    ['cells not a multiple of the keys', { ok: true, table: { keys: ['a', 'b'], cells: [1, 2, 3] } }, { rejects: MALFORMED }],
    ['no keys', { ok: true, table: { keys: [], cells: [] } }, { rejects: MALFORMED }],
  ];
  it.each(answers)('answers %s', async (_name, envelope, outcome) => {
    answer = JSON.stringify(envelope);
    const got = invoke('x');
    if ('resolves' in (outcome as object)) await expect(got).resolves.toEqual((outcome as { resolves: unknown }).resolves);
    else await expect(got).rejects.toBe((outcome as { rejects: unknown }).rejects);
  });
});
