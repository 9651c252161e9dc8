// The first instance list of a page is asked for at the choice and taken once by the page, the only one drawn.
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

  it('is taken once by the page chosen; a later take asks afresh', async () => {
    pageChosen('tuning');
    expect(listInstances).toHaveBeenCalledTimes(1);
    expect(await takeInstanceList()).toEqual([{ id: 'call-1' }]);
    // nothing asked since that take: a call of its own
    expect(await takeInstanceList()).toEqual([{ id: 'call-2' }]);
    expect(listInstances).toHaveBeenCalledTimes(2);
  });

  it('is asked only by pages that open on the list, and a new choice drops the old one', async () => {
    pageChosen('settings');
    expect(listInstances).not.toHaveBeenCalled();
    pageChosen('library');
    pageChosen('home');
    expect(await takeInstanceList()).toEqual([{ id: 'call-2' }]);
  });
});
