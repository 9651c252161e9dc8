import { describe, expect, it } from 'vitest';
import type { CrashIssue, InstallModArgs, InstalledMod } from '../../src/bridge';
import { isRepairable, issueText } from '../../src/components/library/CrashDialog';
import { filterMods } from '../../src/components/library/InstalledModsPanel';
import { findModUpdates, updateMod } from '../../src/components/library/modUpdates';
import type { ModUpdate, ModUpdateCalls } from '../../src/components/library/modUpdates';
import { clampPage, pageCount } from '../../src/components/library/Pager';
import { stageText } from '../../src/components/library/status';
import { formatGb, formatSize, oomRepairMaxMb, ramAfterRelease } from '../../src/lib/format';
import { instanceGradient } from '../../src/lib/instanceGradient';
import { appendLog, LOG_CAP } from '../../src/lib/logBuffer';
import type { LogEntry } from '../../src/lib/logBuffer';
import type { CatalogueVersion } from '../../src/lib/modrinth';
import { chooseSelection, visibleInstances } from '../../src/components/library/listRules';
import { inst } from './fixtures';

function mod(filename: string, extra: Partial<InstalledMod> = {}): InstalledMod {
  return {
    filename,
    size: 1000,
    enabled: true,
    project_id: null,
    version_id: null,
    version_number: null,
    project_title: null,
    icon_url: null,
    ...extra,
  };
}

describe('log buffer', () => {
  it('keeps the newest 500 lines of all instances, oldest first, with increasing keys', () => {
    let buffer: LogEntry[] = [];
    for (let i = 0; i < 600; i += 1) {
      buffer = appendLog(buffer, { instance_id: i % 2 ? 'a' : 'b', stream: 'stdout', line: `line ${i}` });
    }
    expect(buffer).toHaveLength(LOG_CAP);
    expect(buffer[0].line).toBe('line 100');
    expect(buffer[499].line).toBe('line 599');
    expect(buffer.every((e, i) => i === 0 || e.seq > buffer[i - 1].seq)).toBe(true);
    const before = buffer;
    appendLog(before, { instance_id: 'a', stream: 'stderr', line: 'x' });
    expect(before).toHaveLength(LOG_CAP);
    expect(before[499].line).toBe('line 599');
  });
});

describe('sizes and memory', () => {
  it('writes sizes with decimal thresholds and binary divisors', () => {
    const rows: Array<[number, string]> = [
      [0, '0 B'],
      [999, '999 B'],
      [1000, '1000 B'],
      [1500, '1.5 KB'],
      [1_000_000, '976.6 KB'],
      [1_000_001, '1.0 MB'],
      [2_000_000, '1.9 MB'],
      [24_000_000, '22.9 MB'],
    ];
    for (const [bytes, text] of rows) expect(formatSize(bytes), String(bytes)).toBe(text);
  });

  it('writes gigabytes without a decimal when whole', () => {
    expect([1024, 1536, 4096, 512, 32768].map(formatGb)).toEqual(['1', '1.5', '4', '0.5', '32']);
  });

  it('never stores a maximum below the minimum', () => {
    const cur = { min: 2048, max: 4096 };
    expect(ramAfterRelease('max', 1024, cur)).toEqual({ min: 2048, max: 2048 });
    expect(ramAfterRelease('max', 8192, cur)).toEqual({ min: 2048, max: 8192 });
    expect(ramAfterRelease('min', 3072, cur)).toEqual({ min: 3072, max: 4096 });
    expect(ramAfterRelease('min', 6144, cur)).toEqual({ min: 6144, max: 6144 });
  });

  it('raises memory by 2 GB up to 32 GB for an out-of-memory crash', () => {
    expect([4096, 31744, 32768].map(oomRepairMaxMb)).toEqual([6144, 32768, 32768]);
    const text = issueText({ kind: 'out_of_memory', current_max_mb: null }, inst('x', { max_ram_mb: 31744 }));
    expect(text.desc).toBe('Erhöht max RAM von 31.0 GB auf 32.0 GB');
  });
});

describe('crash findings', () => {
  it('counts a finding as repairable only when it has a repair', () => {
    const rows: Array<[CrashIssue, boolean, string | null]> = [
      [{ kind: 'missing_mod', mod_id: 'fabric-api', required_version: null, wanted_by: null }, true, 'Installieren'],
      [{ kind: 'outdated_mod', mod_id: 'x', required_version: null, current_version: null, wanted_by: null }, true, 'Updaten'],
      [{ kind: 'crashing_mod', mod_id: 'x', filename: 'x.jar', reason: 'r' }, true, 'Deaktivieren'],
      [{ kind: 'crashing_mod', mod_id: 'x', filename: null, reason: 'r' }, false, null],
      [{ kind: 'out_of_memory', current_max_mb: null }, true, 'RAM erhöhen'],
      [{ kind: 'unknown', reason: 'y'.repeat(300) }, false, null],
    ];
    for (const [issue, repairable, button] of rows) {
      expect(isRepairable(issue), JSON.stringify(issue)).toBe(repairable);
      expect(issueText(issue, inst('x')).button).toBe(button);
    }
    expect(issueText({ kind: 'unknown', reason: 'y'.repeat(300) }, inst('x')).desc).toHaveLength(200);
  });
});

describe('instance list', () => {
  it('filters by name, version or loader and puts favourites first in list order', () => {
    const list = [
      inst('a', { name: 'Alpha' }),
      inst('b', { name: 'Beta', loader: 'vanilla' }),
      inst('c', { name: 'Gamma', version_id: '1.20.1' }),
      inst('d', { name: 'Delta' }),
    ];
    const fav = (id: string) => id === 'd' || id === 'b';
    const ids = (filter: string) => visibleInstances(list, filter, fav).map((i) => i.id);
    expect(ids('')).toEqual(['b', 'd', 'a', 'c']);
    expect(ids('   ')).toEqual(['b', 'd', 'a', 'c']);
    expect(ids('ALPHA')).toEqual(['a']);
    expect(ids('1.20')).toEqual(['c']);
    expect(ids('vanilla')).toEqual(['b']);
    expect(ids(' alpha')).toEqual([]); // the text is not trimmed
    expect(ids('gamma1.20')).toEqual([]); // no match across two fields
    expect(ids('a')).toEqual(['b', 'd', 'a', 'c']);
  });

  it('keeps the current selection on a reload, falls back to the opened-for and then the first instance', () => {
    const list = [inst('a'), inst('b'), inst('c')];
    const rows: Array<[Parameters<typeof chooseSelection>[1], string | null]> = [
      [{ first: true, initial: 'b', current: null }, 'b'],
      [{ first: true, initial: 'gone', current: null }, 'a'],
      [{ first: false, initial: 'b', current: 'c' }, 'c'],
      [{ first: false, initial: 'b', current: null }, 'b'],
      [{ first: false, initial: null, current: 'gone' }, 'a'],
      [{ first: false, initial: 'b', current: 'c', wanted: 'a' }, 'a'],
    ];
    for (const [opts, want] of rows) expect(chooseSelection(list, opts), JSON.stringify(opts)).toBe(want);
    expect(chooseSelection([], { first: true, initial: 'a', current: null })).toBeNull();
  });

  it('shows the stage count only with a known total', () => {
    expect(stageText({ stage: 'starting', current: 0, total: 0 })).toBe('starting');
    expect(stageText({ stage: 'fps:sodium', current: 0, total: 8 })).toBe('fps:sodium 0/8');
  });

  it('picks one of six gradients from the Java-style hash of the id', () => {
    // Java hashCode: "demo-morva" 1768033617, "demo-1" -1335421241 (wraps negative), "" 0
    const rows: Array<[string, number]> = [['demo-morva', 3], ['demo-1', 5], ['demo-2', 4], ['', 0]];
    const all = ['#ff5d8f, #ff7aa3', '#6366f1, #8b5cf6', '#06b6d4, #3b82f6', '#10b981, #14b8a6', '#f59e0b, #ef4444', '#8b5cf6, #ec4899'];
    for (const [id, index] of rows) expect(instanceGradient(id), id).toBe(`linear-gradient(135deg, ${all[index]})`);
  });
});

describe('mods panel', () => {
  it('filters on title and file name and pages by six', () => {
    const mods = [mod('sodium.jar', { project_title: 'Sodium' }), mod('lithium-1.jar'), mod('iris.jar', { project_title: 'Iris Shaders' })];
    expect(filterMods(mods, '  SHADERS ').map((m) => m.filename)).toEqual(['iris.jar']);
    expect(filterMods(mods, 'lithium').map((m) => m.filename)).toEqual(['lithium-1.jar']);
    expect(filterMods(mods, 'nothing')).toEqual([]);
    expect([0, 6, 7, 12, 13].map(pageCount)).toEqual([0, 1, 2, 2, 3]);
    expect([clampPage(5, 7), clampPage(-1, 7), clampPage(3, 0)]).toEqual([1, 0, 0]);
  });

  const version = (id: string, files: CatalogueVersion['files']): CatalogueVersion =>
    ({ id, version_number: `v-${id}`, files }) as CatalogueVersion;
  const file = (filename: string, primary: boolean) => ({ url: `https://cdn/${filename}`, filename, primary, hashes: { sha1: `sha-${filename}` } });

  it('finds updates as any other first version, skipping failed lookups and mods without catalogue data', async () => {
    const mods = [
      mod('a.jar', { project_id: 'A', version_id: 'a1' }),
      mod('b.jar', { project_id: 'B', version_id: 'b9' }),
      mod('c.jar', { project_id: 'C', version_id: 'c1' }),
      mod('d.jar', { project_id: 'D', version_id: 'd1' }),
      mod('e.jar', { project_id: 'E', version_id: null }),
      mod('f.jar', { project_id: 'F', version_id: 'f1' }),
    ];
    const asked: Array<[string, string | null, string | null]> = [];
    const answers: Record<string, CatalogueVersion[]> = {
      A: [version('a2', [file('a-extra.jar', false), file('a-2.jar', true)])],
      B: [version('b8', [file('b-8.jar', false)])], // older than installed: still offered
      C: [version('c1', [file('c.jar', true)])],
      D: [],
      F: [version('f2', [])],
    };
    const updates = await findModUpdates(mods, { loader: 'fabric', version_id: '1.21.4' }, async (id, game, loader) => {
      asked.push([id, game, loader]);
      if (id === 'D') throw new Error('HTTP 500');
      return answers[id];
    });
    expect(Object.keys(updates).sort()).toEqual(['a.jar', 'b.jar']);
    expect(updates['a.jar']).toEqual({ version_id: 'a2', version_number: 'v-a2', url: 'https://cdn/a-2.jar', filename: 'a-2.jar', sha1: 'sha-a-2.jar' });
    expect(asked.map((a) => a[0]).sort()).toEqual(['A', 'B', 'C', 'D', 'F']);
    expect(asked[0]).toEqual(['A', '1.21.4', 'fabric']);
    const vanilla: Array<string | null> = [];
    await findModUpdates([mods[0]], { loader: 'vanilla', version_id: '1.21.4' }, async (_i, _g, loader) => {
      vanilla.push(loader);
      return [];
    });
    expect(vanilla).toEqual([null]);
  });

  function recorder(failInstall: boolean) {
    const calls: string[] = [];
    const installs: InstallModArgs[] = [];
    const fake: ModUpdateCalls = {
      installMod: async (args) => {
        calls.push(`install ${args.filename}`);
        installs.push(args);
        if (failInstall) throw 'hash mismatch for /x/mods/new.jar';
      },
      removeInstanceMod: async (_id, filename) => {
        calls.push(`remove ${filename}`);
      },
      setModEnabled: async (_id, filename, enabled) => {
        calls.push(`enable ${filename} ${enabled}`);
      },
    };
    return { calls, installs, fake };
  }
  const upd = (filename: string): ModUpdate => ({ version_id: 'v2', version_number: '2.0', url: 'https://cdn/x', filename, sha1: 'ab' });

  it('updates a mod by installing first and removing the old file only after success and under another name', async () => {
    const cases: Array<[InstalledMod, string, boolean, string[], boolean]> = [
      [mod('old.jar', { project_id: 'P', project_title: 'Pmod' }), 'new.jar', false, ['install new.jar', 'remove old.jar'], true],
      [mod('old.jar', { project_id: 'P' }), 'new.jar', true, ['install new.jar'], false],
      [mod('same.jar', { project_id: 'P' }), 'same.jar', false, ['install same.jar'], true],
      [mod('same.jar', { project_id: 'P', enabled: false }), 'same.jar', false, ['enable same.jar true', 'install same.jar'], true],
      [mod('same.jar', { project_id: 'P', enabled: false }), 'same.jar', true, ['enable same.jar true', 'install same.jar', 'enable same.jar false'], false],
      [mod('old.jar', { project_id: 'P', enabled: false }), 'new.jar', false, ['install new.jar', 'remove old.jar'], true],
      [mod('old.jar'), 'new.jar', false, [], true],
    ];
    for (const [m, newName, fail, want, ok] of cases) {
      const { calls, fake } = recorder(fail);
      const outcome = await updateMod('i1', m, upd(newName), fake).then(
        () => true,
        (reason) => {
          expect(reason).toBe('hash mismatch for /x/mods/new.jar');
          return false;
        },
      );
      expect(calls, `${m.filename} -> ${newName}, fail ${fail}`).toEqual(want);
      expect(outcome).toBe(ok);
    }
  });

  it('sends the catalogue data of the mod, leaving out an absent title and icon', async () => {
    const { installs, fake } = recorder(false);
    await updateMod('i1', mod('old.jar', { project_id: 'P', project_title: 'Pmod' }), upd('new.jar'), fake);
    await updateMod('i1', mod('old.jar', { project_id: 'P' }), upd('new.jar'), fake);
    expect(installs[0]).toEqual({
      instance_id: 'i1',
      url: 'https://cdn/x',
      filename: 'new.jar',
      sha1: 'ab',
      project_id: 'P',
      version_id: 'v2',
      version_number: '2.0',
      project_title: 'Pmod',
    });
    expect(Object.keys(installs[1])).not.toContain('project_title');
    expect(Object.keys(installs[1])).not.toContain('icon_url');
  });
});
