import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MorvaIpc } from '../../src/bridge/shell';
import type { BackendEvent } from '../../src/bridge/types';

type Bridge = typeof import('../../src/bridge');

/** Loads the bridge afresh, the way the page's script does at start. */
async function loadBridge(ipc?: MorvaIpc): Promise<Bridge> {
  vi.resetModules();
  if (ipc) window.morvaIpc = ipc;
  else delete window.morvaIpc;
  return import('../../src/bridge');
}

/** A stand-in for the object the launcher window injects. */
class FakeIpc implements MorvaIpc {
  calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  answer: (command: string) => Promise<unknown> = () => Promise.resolve(null);
  handlers = new Map<string, Set<(e: BackendEvent<unknown>) => void>>();
  unlistenCalls = 0;
  /** when set, listen() waits until the test releases it */
  holdListen = false;
  private held: Array<() => void> = [];
  opened: string[] = [];

  invoke(command: string, args: Record<string, unknown>) {
    this.calls.push({ command, args });
    return this.answer(command);
  }

  listen(event: string, handler: (e: BackendEvent<unknown>) => void) {
    const subscribe = () => {
      const set = this.handlers.get(event) ?? new Set();
      set.add(handler);
      this.handlers.set(event, set);
      return () => {
        this.unlistenCalls += 1;
        set.delete(handler);
      };
    };
    if (!this.holdListen) return Promise.resolve(subscribe());
    return new Promise<() => void>((resolve) => this.held.push(() => resolve(subscribe())));
  }

  /** Completes the held subscriptions, and the handlers are in place when this returns. */
  releaseListen() {
    for (const done of this.held.splice(0)) done();
  }

  /** Delivers an event straight to the registered handlers, ignoring unsubscriptions still in flight. */
  emit(event: string, payload: unknown, handlers = [...(this.handlers.get(event) ?? [])]) {
    for (const h of handlers) h({ event, payload });
  }

  openUrl(url: string) {
    this.opened.push(url);
    return Promise.resolve();
  }
}

afterEach(() => {
  delete window.morvaIpc;
});

describe('demo mode (no bridge object)', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('routes commands to the demo backend and fails events and URLs', async () => {
    const bridge = await loadBridge();
    expect(bridge.isDemoMode).toBe(true);
    expect(bridge.hasShell).toBe(false);

    const instances = bridge.launcherApi.listInstances();
    await vi.advanceTimersByTimeAsync(150);
    expect((await instances).map((i) => i.id)).toEqual(['demo-morva', 'demo-kreativ']);

    const handler = vi.fn();
    const sub = bridge.listenEvent('game:log', handler);
    await expect(sub).rejects.toBeInstanceOf(Error);
    sub.unsubscribe();
    await expect(bridge.openInBrowser('https://morva.art')).rejects.toBeInstanceOf(Error);
    expect(handler).not.toHaveBeenCalled();
  });

  it('leaves no unhandled rejection behind a component that only unsubscribes', async () => {
    vi.useRealTimers();
    const bridge = await loadBridge();
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      bridge.listenEvent('auth:success', () => undefined).unsubscribe();
      await new Promise((resolve) => setTimeout(resolve, 20));
    } finally {
      process.off('unhandledRejection', unhandled);
    }
    expect(unhandled).not.toHaveBeenCalled();
  });

  it('keeps the flag made at load even if a bridge object appears later', async () => {
    const bridge = await loadBridge();
    const late = new FakeIpc();
    window.morvaIpc = late;
    const pending = bridge.invokeCommand('list_instances');
    await vi.advanceTimersByTimeAsync(150);
    await pending;
    expect(bridge.isDemoMode).toBe(true);
    expect(late.calls).toEqual([]);
  });
});

describe('shell mode routing', () => {
  const server = { host: 'play.morva.art', port: 25565 };
  const settings = {
    default_min_ram_mb: 1024,
    default_max_ram_mb: 2048,
    java_path: null,
    gc: 'zgc' as const,
    aikar_flags: true,
    fast_start: false,
  };
  const modArgs = {
    instance_id: 'i1',
    url: 'https://cdn.example.invalid/a.jar',
    filename: 'a.jar',
    sha1: 'ab12',
    project_id: 'p',
    version_id: 'v',
    version_number: '1.0',
  };
  const packArgs = {
    mrpack_url: 'https://cdn.example.invalid/p.mrpack',
    project_id: 'p',
    version_id: 'v',
    version_number: '1.0',
    name: 'Pack',
  };
  // method, its parameters, and what must reach the shell (keys in this order)
  const table: Array<[string, unknown[], string, Record<string, unknown>]> = [
    ['listAccounts', [], 'list_accounts', {}],
    ['setActiveAccount', ['u1'], 'set_active_account', { uuid: 'u1' }],
    ['removeAccount', ['u1'], 'remove_account', { uuid: 'u1' }],
    ['authOpenWindow', [], 'auth_open_window', {}],
    ['authCancel', [], 'auth_cancel', {}],
    ['listVersions', [true], 'list_versions', { includeSnapshots: true }],
    ['listInstances', [], 'list_instances', {}],
    ['createInstance', ['Neu', '1.21.4'], 'create_instance', { name: 'Neu', versionId: '1.21.4' }],
    ['duplicateInstance', ['i1'], 'duplicate_instance', { id: 'i1' }],
    ['setPvpSettings', ['i1', true], 'set_pvp_settings', { instanceId: 'i1', enable: true }],
    ['deleteInstance', ['i1'], 'delete_instance', { id: 'i1' }],
    ['updateInstanceRam', ['i1', 1024, 4096], 'update_instance_ram', { id: 'i1', minRamMb: 1024, maxRamMb: 4096 }],
    ['renameInstance', ['i1', 'X'], 'rename_instance', { id: 'i1', name: 'X' }],
    ['launchInstance', ['i1'], 'launch_instance', { instanceId: 'i1' }],
    ['launchInstance', ['i1', null], 'launch_instance', { instanceId: 'i1' }],
    ['launchInstance', ['i1', server], 'launch_instance', { instanceId: 'i1', server }],
    ['stopInstance', ['i1'], 'stop_instance', { instanceId: 'i1' }],
    ['getSettings', [], 'get_settings', {}],
    ['saveSettings', [settings], 'save_settings', { settings }],
    ['checkUpdate', [], 'check_update', {}],
    ['applyUpdate', ['https://dl.example.invalid/x'], 'apply_update', { url: 'https://dl.example.invalid/x' }],
    ['listInstanceMods', ['i1'], 'list_instance_mods', { instanceId: 'i1' }],
    ['installMod', [modArgs], 'install_mod', { args: modArgs }],
    ['removeInstanceMod', ['i1', 'a.jar'], 'remove_instance_mod', { instanceId: 'i1', filename: 'a.jar' }],
    ['setModEnabled', ['i1', 'a.jar', false], 'set_mod_enabled', { instanceId: 'i1', filename: 'a.jar', enabled: false }],
    [
      'installResource',
      ['i1', 'shaderpacks', 'https://x.invalid/s.zip', 's.zip', 'cd'],
      'install_resource',
      { instanceId: 'i1', subdir: 'shaderpacks', url: 'https://x.invalid/s.zip', filename: 's.zip', sha1: 'cd' },
    ],
    ['listInstanceResources', ['i1', 'resourcepacks'], 'list_instance_resources', { instanceId: 'i1', subdir: 'resourcepacks' }],
    [
      'removeInstanceResource',
      ['i1', 'resourcepacks', 'r.zip'],
      'remove_instance_resource',
      { instanceId: 'i1', subdir: 'resourcepacks', filename: 'r.zip' },
    ],
    [
      'setResourceEnabled',
      ['i1', 'resourcepacks', 'r.zip', true],
      'set_resource_enabled',
      { instanceId: 'i1', subdir: 'resourcepacks', filename: 'r.zip', enabled: true },
    ],
    ['installModpack', [packArgs], 'install_modpack', { args: packArgs }],
    ['setInstanceLoader', ['i1', 'neoforge'], 'set_instance_loader', { id: 'i1', loader: 'neoforge' }],
    ['openInstanceFolder', ['i1'], 'open_instance_folder', { instanceId: 'i1' }],
    ['analyzeCrash', ['i1'], 'analyze_crash', { instanceId: 'i1' }],
    ['fixMissingMod', ['i1', 'fabric-api'], 'fix_missing_mod', { instanceId: 'i1', modId: 'fabric-api' }],
    ['fixOutdatedMod', ['i1', 'sodium'], 'fix_outdated_mod', { instanceId: 'i1', modId: 'sodium' }],
    ['fixCrashingMod', ['i1', 'bad.jar'], 'fix_crashing_mod', { instanceId: 'i1', filename: 'bad.jar' }],
    ['fixOom', ['i1', 6144], 'fix_oom', { instanceId: 'i1', newMaxRamMb: 6144 }],
    ['skinCurrent', ['u1'], 'skin_current', { uuid: 'u1' }],
    ['skinUpload', ['u1', 'slim', 'iVBO'], 'skin_upload', { uuid: 'u1', variant: 'slim', pngBase64: 'iVBO' }],
    ['skinReset', ['u1'], 'skin_reset', { uuid: 'u1' }],
    ['fpsBoost', ['i1'], 'fps_boost', { instanceId: 'i1' }],
    ['tuningCheckPassword', ['pw'], 'tuning_check_password', { password: 'pw' }],
    ['tuningSetPvpBoost', ['i1', false], 'tuning_set_pvp_boost', { instanceId: 'i1', enable: false }],
    ['tuningListResourcepacks', ['i1'], 'tuning_list_resourcepacks', { instanceId: 'i1' }],
    [
      'tuningSetResourcepackEnabled',
      ['i1', 'r.zip', true],
      'tuning_set_resourcepack_enabled',
      { instanceId: 'i1', filename: 'r.zip', enabled: true },
    ],
    ['tuningDisableAllResourcepacks', ['i1'], 'tuning_disable_all_resourcepacks', { instanceId: 'i1' }],
    ['tuningUltraBoost', ['i1'], 'tuning_ultra_boost', { instanceId: 'i1' }],
    ['tuningSetAikarFlags', [true], 'tuning_set_aikar_flags', { enabled: true }],
    ['tuningRevertUltraBoost', ['i1'], 'tuning_revert_ultra_boost', { instanceId: 'i1' }],
    ['tuningDetectGpu', [], 'tuning_detect_gpu', {}],
    ['tuningMegaBoost', ['i1'], 'tuning_mega_boost', { instanceId: 'i1' }],
    ['tuningSetFastStart', [false], 'tuning_set_fast_start', { enabled: false }],
    ['tuningInstallLagFix', ['i1'], 'tuning_install_lag_fix', { instanceId: 'i1' }],
    ['tuningInstallHardcore', [], 'tuning_install_hardcore', {}],
  ];

  it('offers exactly the 52 methods', async () => {
    const bridge = await loadBridge(new FakeIpc());
    const methods = new Set(table.map(([method]) => method));
    expect(methods.size).toBe(52);
    expect(new Set(Object.keys(bridge.launcherApi))).toEqual(methods);
  });

  it('sends each method as its command with camelCase keys in parameter order', async () => {
    const ipc = new FakeIpc();
    const bridge = await loadBridge(ipc);
    expect(bridge.isDemoMode).toBe(false);
    const api = bridge.launcherApi as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
    for (const [method, params, command, args] of table) {
      ipc.calls = [];
      await api[method](...params);
      const label = `${method}(${JSON.stringify(params)})`;
      expect(ipc.calls, label).toHaveLength(1);
      expect(ipc.calls[0].command, label).toBe(command);
      expect(ipc.calls[0].args, label).toEqual(args);
      expect(Object.keys(ipc.calls[0].args), label).toEqual(Object.keys(args));
    }
  });

  it('resolves with the backend answer unchanged', async () => {
    const ipc = new FakeIpc();
    ipc.answer = () => Promise.resolve({ accounts: [], active_uuid: null });
    const bridge = await loadBridge(ipc);
    await expect(bridge.launcherApi.listAccounts()).resolves.toEqual({ accounts: [], active_uuid: null });
    await expect(bridge.invokeCommand('anything', { a: 1 })).resolves.toEqual({ accounts: [], active_uuid: null });
    expect(ipc.calls.at(-1)).toEqual({ command: 'anything', args: { a: 1 } });
  });

  it('rejects with the backend message as a plain string', async () => {
    const cases: Array<{ name: string; fail: () => Promise<unknown>; text: string }> = [
      { name: 'plain string', fail: () => Promise.reject('instance not found: abc'), text: 'instance not found: abc' },
      { name: 'Error object', fail: () => Promise.reject(new Error('no account selected')), text: 'no account selected' },
      { name: 'message record', fail: () => Promise.reject({ message: 'invalid filename' }), text: 'invalid filename' },
      {
        name: 'thrown synchronously',
        fail: () => {
          throw 'http: connection refused';
        },
        text: 'http: connection refused',
      },
    ];
    for (const c of cases) {
      const ipc = new FakeIpc();
      ipc.answer = c.fail;
      const bridge = await loadBridge(ipc);
      const reason = await bridge.launcherApi.deleteInstance('abc').then(
        () => 'resolved',
        (r: unknown) => r,
      );
      expect(reason, c.name).toBe(c.text);
    }
  });
});

describe('shell mode events and URLs', () => {
  it('hands events to the handler as {event, payload} until unsubscribed', async () => {
    const ipc = new FakeIpc();
    const bridge = await loadBridge(ipc);
    const seen: unknown[] = [];
    const unsubscribe = await bridge.listenEvent('game:exit', (e) => seen.push(e));
    ipc.emit('game:exit', { instance_id: 'i1', code: 1 });
    ipc.emit('game:log', { instance_id: 'i1', stream: 'stdout', line: 'x' });
    expect(seen).toEqual([{ event: 'game:exit', payload: { instance_id: 'i1', code: 1 } }]);
    unsubscribe();
    unsubscribe();
    expect(ipc.unlistenCalls).toBe(1);
    ipc.emit('game:exit', { instance_id: 'i1', code: 0 });
    expect(seen).toHaveLength(1);
  });

  it('still unsubscribes when asked before the subscription is made', async () => {
    // both ways a component can leave early: unsubscribe() at once, or awaiting the promise
    for (const leave of ['unsubscribe()', 'then(u => u())'] as const) {
      const ipc = new FakeIpc();
      ipc.holdListen = true;
      const bridge = await loadBridge(ipc);
      const handler = vi.fn();
      const sub = bridge.listenEvent('install:progress', handler);
      if (leave === 'unsubscribe()') sub.unsubscribe();
      const done = leave === 'unsubscribe()' ? sub : sub.then((u) => (u(), u));
      expect(ipc.unlistenCalls, leave).toBe(0);
      ipc.releaseListen();
      const registered = [...(ipc.handlers.get('install:progress') ?? [])];
      await done;
      expect(ipc.unlistenCalls, leave).toBe(1);
      expect(ipc.handlers.get('install:progress')?.size ?? 0, leave).toBe(0);
      // an event the shell had already queued for the old handler is dropped
      ipc.emit('install:progress', { instance_id: 'i1', stage: 'assets', current: 1, total: 2 }, registered);
      expect(handler, leave).not.toHaveBeenCalled();
    }
  });

  it('passes a failed subscription on and tolerates unsubscribe() after it', async () => {
    const ipc = new FakeIpc();
    ipc.listen = () => Promise.reject('listen refused');
    const bridge = await loadBridge(ipc);
    const sub = bridge.listenEvent('auth:error', () => undefined);
    sub.unsubscribe();
    await expect(sub).rejects.toBe('listen refused');
  });

  it('opens URLs through the shell', async () => {
    const ipc = new FakeIpc();
    const bridge = await loadBridge(ipc);
    await bridge.openInBrowser('https://morva.art/team');
    expect(ipc.opened).toEqual(['https://morva.art/team']);
  });
});
