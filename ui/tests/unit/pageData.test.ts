// The first instance list of a page is asked for at the choice and taken once, by that page only.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const listInstances = vi.fn();
vi.mock('../../src/bridge', () => ({ launcherApi: { listInstances: () => listInstances() } }));

const { pageChosen, takeInstanceList } = await import('../../src/lib/pageData');

describe('the list asked for at a page choice', () => {
  beforeEach(() => {
    let n = 0;
    listInstances.mockReset();
    listInstances.mockImplementation(() => Promise.resolve([{ id: `call-${++n}` }]));
  });

  it('is taken once by the chosen page; another page asking meanwhile gets its own and leaves it', async () => {
    pageChosen('tuning');
    // e.g. the Modpacks page loading again while Tuning's choice is pending
    expect(await takeInstanceList('library')).toEqual([{ id: 'call-2' }]);
    expect(await takeInstanceList('tuning')).toEqual([{ id: 'call-1' }]);
    expect(await takeInstanceList('tuning')).toEqual([{ id: 'call-3' }]);
    expect(listInstances).toHaveBeenCalledTimes(3);
  });

  it('is asked only by pages that open on the list, and a new choice drops the old one', async () => {
    pageChosen('settings');
    expect(listInstances).not.toHaveBeenCalled();
    pageChosen('library');
    pageChosen('home');
    expect(await takeInstanceList('library')).toEqual([{ id: 'call-2' }]);
  });
});
