// The gate's edges that a whole editor seldom reaches: a call whose caller no longer waits, 退出项目's
// hold on agents' writes, a switch's hold on media taken by its handle only, what waiting out marks
// and what an agent's change ends, what the cancel action answers, and how agents' changes are
// watched. Over the gate alone, with the open project a value the test moves.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AGENT_WAIT_MS, InteractionManager, agentWaitMs } from '@/editor/core/interaction';
import { settled } from '../wait';

afterEach(() => vi.useRealTimers());

function gate(projectId: string | null = 'p1', { tell = true } = {}) {
  const open = { id: projectId };
  const told = vi.fn();
  const interaction = new InteractionManager({ activeProjectId: () => open.id, ...(tell ? { tell: told } : {}) });
  return { interaction, open, told };
}

describe('what an agent reads of a refusal and a cancellation', () => {
  it("names the code and the projects agents match on, and the person's notice word for word", async () => {
    const { interaction, open } = gate(null);
    await expect(interaction.agentTurn({ projectId: 'p9' }, () => 'written')).rejects.toMatchObject({
      code: 'project_mismatch',
      message: 'The open project changed while the call waited (expected p9, open (none)); nothing was changed.',
    });
    open.id = 'p1';
    await expect(interaction.agentTurn({ projectId: null }, () => 'written')).rejects.toThrow('(expected (none), open p1)');

    vi.useFakeTimers();
    const held = gate('p1');
    held.interaction.registerCanceller({ fn: () => {} });
    const turn = held.interaction.agentTurn({}, () => held.interaction.beforeChange());
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS);
    await turn;
    expect(held.told.mock.calls).toEqual([['AI 代理修改了项目，未完成的拖动已取消']]);
  });

  it('a caller with no answer time waits the whole bound', () => {
    expect([agentWaitMs(null, 0), agentWaitMs(undefined, 0)]).toEqual([AGENT_WAIT_MS, AGENT_WAIT_MS]);
  });
});

describe('a call whose caller no longer waits', () => {
  it.each([0, -5])('with %i ms left runs at once over a held gesture, which ends at its first change', async (limitMs) => {
    vi.useFakeTimers();
    // No tell: a gate that cannot tell the person still ends the gesture.
    const { interaction } = gate('p1', { tell: false });
    const cancelled = vi.fn();
    interaction.registerCanceller({ fn: cancelled });
    const turn = interaction.agentTurn({ limitMs }, () => {
      interaction.beforeChange();
      return 'written';
    });
    expect(await settled(turn, 10)).toBe(true);
    await expect(turn).resolves.toBe('written');
    expect([cancelled.mock.calls.length, interaction.hasGesture()]).toEqual([1, false]);
  });
});

describe('whenIdle', () => {
  it('answers true at once with nothing in flight, true when the operation ends in time, false when it outlasts the limit', async () => {
    vi.useFakeTimers();
    const { interaction } = gate();
    expect(await settled(interaction.whenIdle(0), 10)).toBe(true);
    await expect(interaction.whenIdle(0)).resolves.toBe(true);

    const end = interaction.registerCanceller({ fn: () => {} });
    const inTime = interaction.whenIdle(1_000);
    await vi.advanceTimersByTimeAsync(999);
    end();
    await expect(inTime).resolves.toBe(true);

    interaction.registerCanceller({ fn: () => {} });
    const late = interaction.whenIdle(1_000);
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(late).resolves.toBe(false);
    await expect(interaction.whenIdle(0)).resolves.toBe(false);
  });

  it('an open panel or a field preview holds nobody; only a gesture does', async () => {
    const { interaction } = gate();
    interaction.registerCanceller({ fn: () => {}, gesture: false });
    interaction.openSession({ kind: 'draft' });
    expect([interaction.isActive(), interaction.hasGesture(), interaction.inFlight().gesture]).toEqual([true, false, false]);
    await expect(interaction.agentTurn({}, () => 'written')).resolves.toBe('written');
  });
});

describe("退出项目's hold on agents' writes", () => {
  it('holds a write past the bound until the project is closed, then refuses it; a hold that stays open lets it run', async () => {
    vi.useFakeTimers();
    const { interaction, open } = gate();
    const exit = interaction.giveWay({ holdAgents: true });
    const change = vi.fn(() => 'written');
    const refused = interaction.agentTurn({}, change);
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS * 3);
    expect(await settled(refused, 10)).toBe(false);
    open.id = null;
    exit.gone();
    await expect(refused).rejects.toMatchObject({ code: 'project_mismatch' });
    expect(change).not.toHaveBeenCalled();

    open.id = 'p1';
    const failing = interaction.giveWay({ holdAgents: true });
    const written = interaction.agentTurn({}, () => 'written');
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS * 2);
    expect(await settled(written, 10)).toBe(false);
    failing.stay();
    await expect(written).resolves.toBe('written');
  });

  it('a switch that is not 退出项目 holds no write, nor does 退出项目 with no project open; an ended hold cannot end a later one', async () => {
    vi.useFakeTimers();
    const { interaction, open } = gate();
    const switching = interaction.giveWay();
    await expect(interaction.agentTurn({}, () => 'written')).resolves.toBe('written');
    switching.gone();

    open.id = null;
    const nothingOpen = interaction.giveWay({ holdAgents: true });
    expect(await settled(interaction.agentTurn({ projectId: null }, () => 'written'), 10)).toBe(true);
    nothingOpen.stay();
    nothingOpen.gone();

    open.id = 'p1';
    const exit = interaction.giveWay({ holdAgents: true });
    // The switch's hold, ended already, ends again: 退出项目's hold is not its to end.
    switching.stay();
    switching.gone();
    const held = interaction.agentTurn({}, () => 'written');
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS * 2);
    expect(await settled(held, 10)).toBe(false);
    exit.stay();
    await expect(held).resolves.toBe('written');
  });
});

describe('media and a switch', () => {
  it('media that begin in the project the switch opened are not cut by the switch still ending', () => {
    const { interaction, open } = gate();
    const switching = interaction.giveWay();
    open.id = 'p2';
    const next = interaction.beginIntake();
    expect([next.isCurrent(), interaction.inFlight().intake]).toEqual([true, true]);
    switching.gone();
    expect(next.isCurrent()).toBe(true);
  });

  it("a later switch that fails lets only its own project's media land, not those an earlier switch cut", () => {
    const { interaction, open } = gate('p0');
    const earlier = interaction.beginIntake();
    const first = interaction.giveWay();
    open.id = 'p1';
    first.gone();
    const mine = interaction.beginIntake();
    const failing = interaction.giveWay();
    failing.stay();
    open.id = 'p0';
    expect([earlier.isCurrent(), interaction.inFlight().intake]).toEqual([false, false]);
    open.id = 'p1';
    expect(mine.isCurrent()).toBe(true);
  });
});

describe('what waiting out marks, and what an agent’s change ends', () => {
  it("typing waited out stays so while its keys keep coming; it holds again only once it pauses", async () => {
    vi.useFakeTimers();
    const { interaction } = gate();
    interaction.noteTyping();
    const keys = setInterval(() => interaction.noteTyping(), 200);
    const first = interaction.agentTurn({}, () => 'first');
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS);
    await expect(first).resolves.toBe('first');
    // Keys go on for seconds after the wait: a later call passes at once all the same.
    await vi.advanceTimersByTimeAsync(3_000);
    expect(await settled(interaction.agentTurn({}, () => 'later'), 10)).toBe(true);
    clearInterval(keys);
    // Ending typing that already ended does nothing.
    interaction.endTyping();
    interaction.endTyping();
    expect(interaction.isIdle()).toBe(true);
  });

  it("the person's own change ends no gesture, waited out or not; an agent's ends only what it waited out in its project", async () => {
    vi.useFakeTimers();
    const { interaction, open, told } = gate();
    const other = vi.fn();
    interaction.registerCanceller({ fn: other });
    open.id = 'p2';
    const waitedOut = vi.fn();
    interaction.registerCanceller({ fn: waitedOut });
    const turn = interaction.agentTurn({}, () => 'nothing changed');
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS);
    await turn;

    interaction.beforeChange();
    expect([waitedOut.mock.calls.length, told.mock.calls.length]).toEqual([0, 0]);

    await interaction.agentTurn({}, () => interaction.beforeChange());
    expect([waitedOut.mock.calls.length, other.mock.calls.length, told.mock.calls.length]).toEqual([1, 0, 1]);
    // p1's gesture was not waited out by a call into p2: back in p1, it holds agents still.
    open.id = 'p1';
    expect(interaction.inFlight().gesture).toBe(true);
  });
});

describe("an agent's commit", () => {
  it("with nothing in flight is made in the caller's turn and holds the person's writes until its release; one that throws rejects with its error, holding nothing", async () => {
    const { interaction } = gate();
    const change = vi.fn(() => 'made');
    const commit = interaction.agentCommit({}, change);
    expect(change).toHaveBeenCalledTimes(1);
    const { result, release } = await commit;
    const personsWrite = vi.fn();
    expect([result, interaction.whenWritable(personsWrite), personsWrite.mock.calls.length]).toEqual(['made', false, 0]);
    release();
    expect([personsWrite.mock.calls.length, interaction.holdsWrites()]).toEqual([1, false]);

    const refused = vi.fn(() => {
      throw new Error('no room');
    });
    await expect(interaction.agentCommit({}, refused)).rejects.toThrow('no room');
    expect([refused.mock.calls.length, interaction.holdsWrites()]).toEqual([1, false]);
  });

  it("agentStored settles once the change being stored is released and the writes held meanwhile have landed", async () => {
    const { interaction } = gate();
    const { release } = await interaction.agentCommit({}, () => 'made');
    const personsWrite = vi.fn();
    interaction.whenWritable(personsWrite);
    const stored = interaction.agentStored();
    expect(await settled(stored, 10)).toBe(false);
    release();
    await stored;
    expect(personsWrite).toHaveBeenCalledTimes(1);
  });

  it("a turn behind another agent's change being stored counts the person's bound from that store's answer", async () => {
    vi.useFakeTimers();
    const { interaction } = gate();
    const { release } = await interaction.agentCommit({}, () => 'first');
    const cancelled = vi.fn();
    interaction.registerCanceller({ fn: cancelled });
    const change = vi.fn(() => {
      interaction.beforeChange();
      return 'second';
    });
    const second = interaction.agentTurn({}, change);
    await vi.advanceTimersByTimeAsync(8_000);
    release();
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS - 1);
    expect([change.mock.calls.length, cancelled.mock.calls.length]).toEqual([0, 0]);
    await vi.advanceTimersByTimeAsync(1);
    await expect(second).resolves.toBe('second');
    expect(cancelled).toHaveBeenCalledTimes(1);
  });
});

describe('the cancel action', () => {
  it('ends gestures and open panels, not field previews, and answers whether it ended any; one failing canceller does not stop the rest', () => {
    const { interaction } = gate();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(interaction.cancel()).toBe(false);
    const draft = interaction.openSession({ kind: 'draft' });
    expect(interaction.cancel()).toBe(false);
    const ended: string[] = [];
    interaction.registerCanceller({
      fn: () => {
        ended.push('failing gesture');
        throw new Error('stuck');
      },
    });
    interaction.registerCanceller({ fn: () => ended.push('panel'), gesture: false });
    interaction.registerCanceller({ fn: () => ended.push('gesture') });
    expect(interaction.cancel()).toBe(true);
    expect(ended).toEqual(['failing gesture', 'panel', 'gesture']);
    expect(logged.mock.calls).toEqual([['Cancelling an interaction failed:', expect.objectContaining({ message: 'stuck' })]]);
    expect([draft.isOpen(), interaction.isActive()]).toEqual([true, true]);
    draft.cancel();
    expect(interaction.isActive()).toBe(false);
  });

  it('on a gate without an editor behind it (nothing committed to read or write), a session shows, releases and cancels writing nothing, and giving way cuts no media', () => {
    const bare = new InteractionManager();
    const session = bare.openSession();
    session.preview({ settings: () => ({ background: { type: 'color', color: '#000000' } }) });
    expect([bare.isPreviewing(), session.release(), bare.isActive()]).toEqual([true, true, false]);
    const leaving = bare.giveWay();
    const intake = bare.beginIntake();
    expect(intake.isCurrent()).toBe(true);
    leaving.gone();
    intake.end();
    expect(bare.isIdle()).toBe(true);
  });

  it('cancelGestures leaves open panels and field previews', () => {
    const { interaction } = gate();
    const panel = vi.fn();
    interaction.registerCanceller({ fn: panel, gesture: false });
    expect(interaction.cancelGestures()).toBe(false);
    const gesture = interaction.openSession();
    expect(interaction.cancelGestures()).toBe(true);
    expect([gesture.isOpen(), panel.mock.calls.length, interaction.isActive()]).toEqual([false, 0, true]);
  });
});

describe("watching agents' changes", () => {
  it('is told once around the synchronous part of each agent change (a nested one is part of it), even one that throws; never for the person’s', async () => {
    const { interaction } = gate();
    const heard: string[] = [];
    const unwatch = interaction.watchAgentChanges(() => {
      heard.push('starts');
      return () => heard.push('ended');
    });
    interaction.agentChange(() => {
      heard.push('change');
      interaction.agentChange(() => heard.push('nested'));
    });
    expect(() =>
      interaction.agentChange(() => {
        throw new Error('refused');
      }),
    ).toThrow('refused');
    await interaction.agentTurn({}, () => heard.push('turn'));
    expect(heard).toEqual(['starts', 'change', 'nested', 'ended', 'starts', 'ended', 'starts', 'turn', 'ended']);

    // After a refused change the person's own changes are theirs again: a waited-out gesture stays.
    vi.useFakeTimers();
    const cancelled = vi.fn();
    interaction.registerCanceller({ fn: cancelled });
    const turn = interaction.agentTurn({}, () => 'written');
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS);
    await turn;
    interaction.beforeChange();
    expect(cancelled).not.toHaveBeenCalled();

    unwatch();
    heard.length = 0;
    interaction.agentChange(() => heard.push('unwatched'));
    expect(heard).toEqual(['unwatched']);
  });
});
