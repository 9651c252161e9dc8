import { describe, expect, it } from 'vitest';
import { barPercent, mostPlayed, placeMark, statsSummary } from '../../src/lib/stats';
import { gbValue, javaPathOf, scaleMin, serialQueue, withMaxRam, withPreset } from '../../src/lib/settingsForm';
import { hardcoreLines, lagFixLines, packSizeText, pvpText, ramMarkerPercent, ramZone, revertText } from '../../src/lib/tuning';
import { pickerChoices } from '../../src/components/tuning/InstancePicker';
import { inst } from './fixtures';

describe('stats', () => {
  const plays = {
    a: { launches: 2, minutes: 30 },
    b: { launches: 5, minutes: 0 },
    c: { launches: 1, minutes: 20 },
    gone: { launches: 3, minutes: 10.5 },
  };

  it('sums instances, mods and the play statistics including deleted instances', () => {
    const rows = [
      { instance: inst('a', { loader: 'fabric', last_played: '2026-01-01T00:00:00Z', max_ram_mb: 4096 }), modCount: 3 },
      { instance: inst('b', { loader: 'vanilla', max_ram_mb: 2048 }), modCount: 0 },
      { instance: inst('c', { loader: 'fabric', max_ram_mb: 8192 }), modCount: 7 },
    ];
    expect(statsSummary(rows, plays)).toEqual({
      totalMods: 10,
      playedCount: 1,
      totalRam: 14336,
      loaders: [['fabric', 2], ['vanilla', 1]],
      totalLaunches: 11,
      totalMinutes: 60.5,
    });
  });

  it('ranks by minutes, or launches without minutes, at most eight', () => {
    const list = ['a', 'b', 'c', 'none'].map((id) => inst(id));
    expect(mostPlayed(list, plays).map((r) => r.instance.id)).toEqual(['a', 'c', 'b']);
    const many = Array.from({ length: 9 }, (_, i) => inst(`i${i}`));
    const lots = Object.fromEntries(many.map((i, n) => [i.id, { launches: 1, minutes: n }]));
    expect(mostPlayed(many, lots)).toHaveLength(8);
    expect(mostPlayed(many, lots)[0].instance.id).toBe('i8');
  });

  it('gives bars at least 3 % and marks the places', () => {
    expect([barPercent(0, 0), barPercent(0, 10), barPercent(5, 10), barPercent(10, 10)]).toEqual([3, 3, 50, 100]);
    expect([0, 1, 2, 3, 9].map(placeMark)).toEqual(['🥇', '🥈', '🥉', '4.', '10.']);
  });
});

describe('settings', () => {
  const base = { default_min_ram_mb: 6144, default_max_ram_mb: 8192, java_path: null, gc: 'g1' as const, aikar_flags: true, fast_start: false };

  it('keeps the minimum at or below a new maximum', () => {
    expect(withPreset(base, 4096)).toMatchObject({ default_max_ram_mb: 4096, default_min_ram_mb: 4096, aikar_flags: true });
    expect(withPreset(base, 12288)).toMatchObject({ default_max_ram_mb: 12288, default_min_ram_mb: 6144 });
    expect(withMaxRam({ ...base, default_min_ram_mb: 4096 }, 2048)).toMatchObject({ default_max_ram_mb: 2048, default_min_ram_mb: 2048 });
  });

  it('labels slider values and trims the Java path', () => {
    expect([1536, 2048, 4608].map(gbValue)).toEqual(['1.5', '2', '4.5']);
    expect([512, 1024].map(scaleMin)).toEqual(['0.5 GB', '1 GB']);
    expect(javaPathOf('  /usr/bin/java \n')).toBe('/usr/bin/java');
    expect(javaPathOf('   ')).toBeNull();
  });

  it('runs queued saves one at a time in order, past a failure', async () => {
    const queue = serialQueue();
    const log: string[] = [];
    const task = (name: string, ms: number, fail = false) => () =>
      new Promise<string>((resolve, reject) => {
        log.push(`start ${name}`);
        setTimeout(() => {
          log.push(`end ${name}`);
          if (fail) reject(new Error(name));
          else resolve(name);
        }, ms);
      });
    const results = await Promise.allSettled([queue(task('1', 30)), queue(task('2', 1, true)), queue(task('3', 1))]);
    expect(log).toEqual(['start 1', 'end 1', 'start 2', 'end 2', 'start 3', 'end 3']);
    expect(results.map((r) => r.status)).toEqual(['fulfilled', 'rejected', 'fulfilled']);
  });
});

describe('tuning', () => {
  it('judges RAM by zones and places the marker', () => {
    expect([8192, 8704, 16384, 16896, 0].map((mb) => ramZone(mb).badge)).toEqual([
      '✅ OPTIMAL', '⚠️ OKAY', '⚠️ OKAY', '❌ ZU VIEL', '✅ OPTIMAL',
    ]);
    expect([8192, 40960].map(ramMarkerPercent)).toEqual([25, 100]);
  });

  it('writes pack sizes in B, KB and MB', () => {
    expect([1023, 2048, 8500000].map(packSizeText)).toEqual(['1023 B', '2 KB', '8.1 MB']);
  });

  it('describes reset and PvP results', () => {
    expect(revertText({ sodium_deleted: true, options_reset: false, gpu_registry_removed: false })).toBe(
      'Alles zurückgesetzt: ✓ Sodium, ✓ keine options.txt, ✓ kein GPU-Hint, ✓ Mods, ✓ Aikar. Starte Minecraft neu!',
    );
    expect(pvpText({ disabled: ['iris.jar', 'essential.jar'], enabled: [] }, true)).toBe('2 Mod(s) deaktiviert: iris.jar, essential.jar');
    expect(pvpText({ disabled: [], enabled: [] }, true)).toBe('0 Mod(s) deaktiviert: (keine gefunden)');
    expect(pvpText({ disabled: [], enabled: [] }, false)).toBe('0 Mod(s) wieder aktiviert: (keine deaktivierten)');
  });

  it('lists the outcome lines of the hardcore and lag-fix packs', () => {
    const line = (l: { kind: string; text: string }) => `${l.kind}|${l.text}`;
    expect(hardcoreLines({ instance_id: 'h', installed: ['a', 'b'], already: 3, disabled: ['x.jar'], errors: ['e1', 'e2'] }).map(line)).toEqual([
      'ok|✅ Neu installiert (2): a, b',
      '|ℹ️ Schon vorhanden: 3',
      '|🛡️ Deaktiviert (Konflikt/Duplikat): x.jar',
      'error|❌ Fehler: e1 · e2',
    ]);
    expect(hardcoreLines({ instance_id: 'h', installed: [], already: 4, disabled: [], errors: [] }).map(line)).toEqual([
      '|ℹ️ Schon vorhanden: 4',
      'ok|✅ Modpack ist aktuell.',
    ]);
    expect(lagFixLines({ installed: ['c2me'], already_present: ['vmp', 'noisium'], skipped: ['a: b'], errors: ['boom'] }).map(line)).toEqual([
      'ok|✅ Installiert (1): c2me',
      '|ℹ️ Schon da (2): vmp, noisium',
      '|⚠️ Übersprungen: a: b',
      'error|❌ Fehler: boom',
    ]);
  });
});

describe('tuning instance picker', () => {
  const list = ['Alpha', 'Beta', 'Alpaka', 'Gamma', 'Alm'].map((name, k) => inst(`i${k}`, { name }));
  const ids = (filter: string, chosen: string | null, max: number) => {
    const { choices, more } = pickerChoices(list, filter, chosen, max);
    return [choices.map((i) => i.id).join(' '), more];
  };

  it('offers at most the limit, filtered by name, and always the chosen instance', () => {
    const rows: Array<[string, string | null, number, [string, number]]> = [
      ['', 'i0', 10, ['i0 i1 i2 i3 i4', 0]],
      ['', 'i1', 3, ['i0 i1 i2', 2]],
      ['', 'i4', 3, ['i4 i0 i1', 2]], // the chosen one first, the rest in list order
      ['', null, 3, ['i0 i1 i2', 2]],
      ['al', 'i4', 2, ['i4 i0', 1]], // chosen, matching, beyond the limit
      ['al', null, 2, ['i0 i2', 1]],
      ['AL', 'i0', 10, ['i0 i2 i4', 0]],
      ['al', 'i1', 10, ['i1 i0 i2 i4', 0]], // chosen but not matching
      ['al', 'i3', 2, ['i3 i0', 2]],
      ['zz', null, 10, ['', 0]],
      ['   ', 'gone', 2, ['i0 i1', 3]],
    ];
    for (const [filter, chosen, max, want] of rows) expect(ids(filter, chosen, max), `${filter}|${chosen}|${max}`).toEqual(want);
  });
});
