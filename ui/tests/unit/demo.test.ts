import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDemoData, DemoBackend, DEMO_DELAY_MS } from '../../src/bridge/demo';
import type { AccountsView, InstalledMod, InstalledResource, Instance } from '../../src/bridge/types';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** Runs one demo command and lets its delay pass. */
async function run<T = unknown>(demo: DemoBackend, command: string, args: unknown = {}): Promise<T> {
  const pending = demo.invoke(command, args);
  await vi.advanceTimersByTimeAsync(DEMO_DELAY_MS);
  return (await pending) as T;
}

describe('DemoBackend timing', () => {
  it('answers every command, known or not, after 150 ms and never earlier', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    for (const command of ['list_instances', 'launch_instance', 'no_such_command']) {
      const demo = new DemoBackend();
      let settled = false;
      const pending = demo.invoke(command, {}).finally(() => {
        settled = true;
      });
      await vi.advanceTimersByTimeAsync(149);
      expect(settled, command).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(settled, command).toBe(true);
      await pending;
    }
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('resolves an unknown command to nothing with the console warning and its arguments', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const result = await run(new DemoBackend(), 'frobnicate', { instanceId: 'x' });
    expect(result).toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[demo] Unbekanntes Kommando: frobnicate', {
      instanceId: 'x',
    });
  });

  it('never rejects, whatever the arguments', async () => {
    const cases: Array<[string, unknown]> = [
      ['install_mod', { args: 5 }],
      ['save_settings', {}],
      ['update_instance_ram', null],
      ['list_instance_mods', { instanceId: '__proto__' }],
      ['duplicate_instance', undefined],
    ];
    for (const [command, args] of cases) {
      const outcome = await run(new DemoBackend(), command, args).then(
        () => 'resolved',
        () => 'rejected',
      );
      expect(outcome, command).toBe('resolved');
    }
  });
});

describe('DemoBackend fixed answers', () => {
  const gpu = { vendor: 'Demo', name: 'Demo GPU 4090', supports_mesh_shaders: true };
  const ultra = {
    options_written: true,
    sodium_written: true,
    gpu_registry_set: false,
    aikar_enabled: true,
  };
  const rows: Array<{ command: string; args?: Record<string, unknown>; answer: unknown }> = [
    {
      command: 'check_update',
      answer: {
        current_version: 'demo',
        latest_version: 'demo',
        download_url: '',
        notes: null,
        update_available: false,
      },
    },
    { command: 'tuning_check_password', args: { password: 'wrong' }, answer: true },
    { command: 'tuning_detect_gpu', answer: gpu },
    { command: 'tuning_set_pvp_boost', args: { instanceId: 'demo-morva', enable: true }, answer: { disabled: ['beispiel-mod.jar'], enabled: [] } },
    { command: 'tuning_ultra_boost', args: { instanceId: 'demo-morva' }, answer: ultra },
    {
      command: 'tuning_revert_ultra_boost',
      answer: { sodium_deleted: true, options_reset: true, gpu_registry_removed: false },
    },
    {
      command: 'tuning_mega_boost',
      answer: {
        gpu,
        fps_mods: { installed: ['sodium', 'lithium'], skipped: [] },
        nvidium_installed: false,
        ultra_boost: ultra,
      },
    },
    {
      command: 'tuning_install_lag_fix',
      answer: { installed: ['lithium', 'ferritecore'], already_present: ['sodium'], skipped: [], errors: [] },
    },
    {
      command: 'tuning_install_hardcore',
      answer: { instance_id: 'demo-morva', installed: ['beispiel-mod'], already: 2, disabled: [], errors: [] },
    },
    { command: 'fps_boost', args: { instanceId: 'demo-kreativ' }, answer: { installed: ['sodium', 'lithium'], skipped: [] } },
    { command: 'skin_current', args: { uuid: 'x' }, answer: null },
    {
      command: 'analyze_crash',
      args: { instanceId: 'demo-morva' },
      answer: {
        log_path: null,
        crash_path: null,
        raw_excerpt: 'Demo-Modus: kein echter Crash-Log vorhanden.',
        issues: [],
      },
    },
    { command: 'install_modpack', args: { args: { name: 'X' } }, answer: 'demo-morva' },
    { command: 'install_resource', args: { filename: 'Pack.zip' }, answer: 'Pack.zip' },
    { command: 'install_resource', args: {}, answer: 'demo.zip' },
    { command: 'set_pvp_settings', args: { instanceId: 'nobody', enable: true }, answer: true },
  ];

  it('answers as its table says', async () => {
    for (const row of rows) {
      expect(await run(new DemoBackend(), row.command, row.args ?? {}), row.command).toEqual(row.answer);
    }
  });

  it('answers the no-op commands with nothing, without a warning and without a change', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const noOps = [
      'auth_open_window', 'auth_cancel', 'launch_instance', 'stop_instance', 'apply_update',
      'open_instance_folder', 'skin_upload', 'skin_reset', 'fix_missing_mod', 'fix_outdated_mod',
      'fix_crashing_mod', 'fix_oom', 'tuning_set_aikar_flags', 'tuning_set_fast_start',
    ];
    const demo = new DemoBackend();
    const before = JSON.stringify({ ...demo.data, mods: [...demo.data.mods] });
    for (const command of noOps) {
      expect(await run(demo, command, { instanceId: 'demo-morva', enabled: true }), command).toBeUndefined();
    }
    expect(JSON.stringify({ ...demo.data, mods: [...demo.data.mods] })).toBe(before);
    expect(warn).not.toHaveBeenCalled();
  });

  it('lists the same five releases with or without snapshots', async () => {
    for (const includeSnapshots of [true, false]) {
      const versions = await run<Array<{ id: string; type: string }>>(new DemoBackend(), 'list_versions', {
        includeSnapshots,
      });
      expect(versions.map((v) => v.id)).toEqual(['1.21.4', '1.21.3', '1.21.1', '1.20.4', '1.20.1']);
      expect(versions.every((v) => v.type === 'release')).toBe(true);
    }
  });
});

describe('DemoBackend accounts', () => {
  const second = { uuid: '0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0', username: 'Zweiter' };

  it('leaves active_uuid null after removing the active account even while another remains', async () => {
    const data = createDemoData();
    data.accounts.accounts.push(second);
    const demo = new DemoBackend(DEMO_DELAY_MS, data);
    await run(demo, 'remove_account', { uuid: '5b7e1c04-2d9a-4f63-8e15-a0c9d7f42b68' });
    expect(await run<AccountsView>(demo, 'list_accounts')).toEqual({ accounts: [second], active_uuid: null });
  });

  it('keeps the active account when another one is removed, and switches on request', async () => {
    const data = createDemoData();
    data.accounts.accounts.push(second);
    const demo = new DemoBackend(DEMO_DELAY_MS, data);
    await run(demo, 'remove_account', { uuid: second.uuid });
    let view = await run<AccountsView>(demo, 'list_accounts');
    expect(view.active_uuid).toBe('5b7e1c04-2d9a-4f63-8e15-a0c9d7f42b68');
    expect(view.accounts).toHaveLength(1);
    await run(demo, 'set_active_account', { uuid: second.uuid });
    view = await run<AccountsView>(demo, 'list_accounts');
    expect(view.active_uuid).toBe(second.uuid);
  });
});

describe('DemoBackend instances', () => {
  it('creates instances under a shared counter with the current RAM defaults', async () => {
    const demo = new DemoBackend();
    await run(demo, 'save_settings', {
      settings: { ...demo.data.settings, default_min_ram_mb: 3000, default_max_ram_mb: 6000 },
    });
    const created = await run<Instance>(demo, 'create_instance', { name: 'Neu', versionId: '1.20.1' });
    expect(created).toEqual({
      id: 'demo-1',
      name: 'Neu',
      version_id: '1.20.1',
      loader: 'vanilla',
      min_ram_mb: 3000,
      max_ram_mb: 6000,
      created_at: '2026-06-06T12:00:00Z',
      last_played: null,
      modpack: null,
      pvp_boost_enabled: false,
      pvp_settings_enabled: false,
    });
    const copy = await run<Instance>(demo, 'duplicate_instance', { id: 'demo-kreativ' });
    expect(copy.id).toBe('demo-2');
    expect(copy.name).toBe('Kreativ Welt (Kopie)');
    const list = await run<Instance[]>(demo, 'list_instances');
    expect(list.map((i) => i.id)).toEqual(['demo-morva', 'demo-kreativ', 'demo-1', 'demo-2']);
  });

  it('duplicates the first instance as "Instanz (Kopie)" for an unknown id', async () => {
    const demo = new DemoBackend();
    const copy = await run<Instance>(demo, 'duplicate_instance', { id: 'missing' });
    const first = demo.data.instances[0];
    expect(copy).toEqual({ ...first, id: 'demo-1', name: 'Instanz (Kopie)' });
    // the copy is its own record
    await run(demo, 'rename_instance', { id: 'demo-1', name: 'Umbenannt' });
    expect(demo.data.instances[0].name).toBe('Morva Server');
  });

  it('makes a complete instance when there is nothing left to duplicate', async () => {
    const demo = new DemoBackend();
    await run(demo, 'delete_instance', { id: 'demo-morva' });
    await run(demo, 'delete_instance', { id: 'demo-kreativ' });
    const copy = await run<Instance>(demo, 'duplicate_instance', { id: 'demo-morva' });
    expect(copy).toMatchObject({ id: 'demo-1', name: 'Instanz (Kopie)', version_id: '1.21.4', loader: 'vanilla' });
    expect(Object.keys(copy)).toEqual(Object.keys(createDemoData().instances[0]));
  });

  it('changes a found instance and ignores an unknown id', async () => {
    const demo = new DemoBackend();
    const untouched = JSON.stringify(demo.data.instances);
    for (const [command, args] of [
      ['rename_instance', { id: 'nope', name: 'X' }],
      ['update_instance_ram', { id: 'nope', minRamMb: 1, maxRamMb: 2 }],
      ['set_instance_loader', { id: 'nope', loader: 'forge' }],
      ['set_pvp_settings', { instanceId: 'nope', enable: true }],
      ['delete_instance', { id: 'nope' }],
    ] as const) {
      await run(demo, command, args);
      expect(JSON.stringify(demo.data.instances), command).toBe(untouched);
    }
    await run(demo, 'rename_instance', { id: 'demo-kreativ', name: 'Bauwelt' });
    await run(demo, 'update_instance_ram', { id: 'demo-kreativ', minRamMb: 512, maxRamMb: 3072 });
    await run(demo, 'set_instance_loader', { id: 'demo-kreativ', loader: 'quilt' });
    expect(await run(demo, 'set_pvp_settings', { instanceId: 'demo-kreativ', enable: true })).toBe(true);
    expect(demo.data.instances[1]).toMatchObject({
      name: 'Bauwelt',
      min_ram_mb: 512,
      max_ram_mb: 3072,
      loader: 'quilt',
      pvp_settings_enabled: true,
    });
    await run(demo, 'delete_instance', { id: 'demo-kreativ' });
    expect(demo.data.instances.map((i) => i.id)).toEqual(['demo-morva']);
  });

  it('hands out copies: changing an answer or a passed record does not change the demo', async () => {
    const demo = new DemoBackend();
    const list = await run<Instance[]>(demo, 'list_instances');
    list[0].name = 'verändert';
    list.pop();
    const settings = { ...demo.data.settings, gc: 'zgc' };
    await run(demo, 'save_settings', { settings });
    settings.gc = 'parallel';
    expect((await run<Instance[]>(demo, 'list_instances')).map((i) => i.name)).toEqual([
      'Morva Server',
      'Kreativ Welt',
    ]);
    expect((await run<{ gc: string }>(demo, 'get_settings')).gc).toBe('zgc');
  });

  it('keeps the settings when save_settings gets no record', async () => {
    const demo = new DemoBackend();
    await run(demo, 'save_settings', { settings: null });
    expect(await run(demo, 'get_settings')).toEqual(createDemoData().settings);
  });
});

describe('DemoBackend mods and packs', () => {
  it('lists, switches and removes the mods of an instance', async () => {
    const demo = new DemoBackend();
    expect(await run(demo, 'list_instance_mods', { instanceId: 'demo-kreativ' })).toEqual([]);
    expect(await run(demo, 'list_instance_mods', { instanceId: '__proto__' })).toEqual([]);
    await run(demo, 'set_mod_enabled', { instanceId: 'demo-morva', filename: 'sodium-fabric-0.6.5.jar', enabled: false });
    await run(demo, 'set_mod_enabled', { instanceId: 'demo-morva', filename: 'missing.jar', enabled: false });
    let mods = await run<InstalledMod[]>(demo, 'list_instance_mods', { instanceId: 'demo-morva' });
    expect(mods.map((m) => [m.filename, m.enabled])).toEqual([
      ['sodium-fabric-0.6.5.jar', false],
      ['morva-client-1.0.0.jar', true],
    ]);
    await run(demo, 'remove_instance_mod', { instanceId: 'demo-morva', filename: 'morva-client-1.0.0.jar' });
    mods = await run<InstalledMod[]>(demo, 'list_instance_mods', { instanceId: 'demo-morva' });
    expect(mods.map((m) => m.filename)).toEqual(['sodium-fabric-0.6.5.jar']);
  });

  it('installs a mod record from args, once per file name, only with an instance_id', async () => {
    const demo = new DemoBackend();
    const bare = await run<InstalledMod>(demo, 'install_mod', { args: {} });
    expect(bare).toEqual({
      filename: 'demo-mod.jar',
      size: 1000000,
      enabled: true,
      project_id: null,
      version_id: null,
      version_number: null,
      project_title: null,
      icon_url: null,
    });
    const args = {
      instance_id: 'demo-kreativ',
      url: 'https://example.invalid/lithium.jar',
      filename: 'lithium.jar',
      sha1: 'ab',
      project_id: 'gvQqBUqZ',
      version_id: 'v1',
      version_number: '0.14.0',
      project_title: 'Lithium',
    };
    const installed = await run<InstalledMod>(demo, 'install_mod', { args });
    expect(installed).toMatchObject({ filename: 'lithium.jar', project_title: 'Lithium', icon_url: null });
    await run(demo, 'install_mod', { args: { ...args, project_title: 'Lithium 2' } });
    const mods = await run<InstalledMod[]>(demo, 'list_instance_mods', { instanceId: 'demo-kreativ' });
    expect(mods).toHaveLength(1);
    expect(mods[0].project_title).toBe('Lithium');
    expect(await run(demo, 'list_instance_mods', { instanceId: 'demo-morva' })).toHaveLength(2);
  });

  it('shares one pack list between resource packs, shader packs and the tuning page', async () => {
    const demo = new DemoBackend();
    await run(demo, 'set_resource_enabled', { instanceId: 'demo-morva', subdir: 'shaderpacks', filename: 'Faithful32.zip', enabled: true });
    const tuning = await run<InstalledResource[]>(demo, 'tuning_list_resourcepacks', { instanceId: 'x' });
    expect(tuning.map((p) => p.enabled)).toEqual([true, true]);
    await run(demo, 'tuning_set_resourcepack_enabled', { instanceId: 'x', filename: 'MorvaPack.zip', enabled: false });
    await run(demo, 'remove_instance_resource', { instanceId: 'x', subdir: 'resourcepacks', filename: 'Faithful32.zip' });
    expect(await run(demo, 'list_instance_resources', { instanceId: 'x', subdir: 'resourcepacks' })).toEqual([
      { filename: 'MorvaPack.zip', enabled: false, size: 8500000 },
    ]);
  });

  it('counts the packs it switches off: 1 on the initial data, 0 the second time', async () => {
    const demo = new DemoBackend();
    expect(await run(demo, 'tuning_disable_all_resourcepacks', { instanceId: 'demo-morva' })).toBe(1);
    expect(await run(demo, 'tuning_disable_all_resourcepacks', { instanceId: 'demo-morva' })).toBe(0);
    const packs = await run<InstalledResource[]>(demo, 'list_instance_resources', { subdir: 'resourcepacks' });
    expect(packs.every((p) => !p.enabled)).toBe(true);
  });
});
