// The gate on its own: what holds an agent's act back (a gesture, typing until it pauses, media
// coming in), the bound past which a held gesture ends visibly at an agent's first change and what
// was waited out holds no one back again, the bound a call's own caller sets, the project an agent's
// act is bound to (a call for another is refused before it waits), and media cut off by a switch
// that passed the gate.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DraftRegistry } from './drafts';
import { AGENT_WAIT_MS, AGENT_WRITE_CANCELLED_TEXT, InteractionManager, PROJECT_MISMATCH_CODE, TYPING_PAUSE_MS, agentWaitMs } from './interaction';
import { settled } from '../../../test/wait';

afterEach(() => vi.useRealTimers());

function gate(projectId = 'p1') {
  const open = { id: projectId as string | null };
  const tell = vi.fn();
  const interaction = new InteractionManager({ activeProjectId: () => open.id, tell });
  return { interaction, open, tell };
}

const KINDS: Array<[string, (g: InteractionManager) => () => void]> = [
  ['a gesture', (g) => g.registerCanceller({ fn: () => {} })],
  ['typing', (g) => (g.noteTyping(), () => g.endTyping())],
  ['media coming in', (g) => g.beginIntake().end],
];

describe('the gate', () => {
  it.each(KINDS)('holds an agent back while %s is in flight, and lets it through once that ends', async (_kind, start) => {
    vi.useFakeTimers();
    const { interaction } = gate();
    expect(interaction.isIdle()).toBe(true);
    const end = start(interaction);
    const turn = interaction.agentTurn({}, () => undefined);
    await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS - 1);
    expect([interaction.isIdle(), await settled(turn, 10)]).toEqual([false, false]);
    end();
    expect(await settled(turn, 10)).toBe(true);
  });

  it('keeps typing in flight while keys come closer than the pause, and until no draft is open', async () => {
    vi.useFakeTimers();
    const { interaction } = gate();
    const drafts = new DraftRegistry({ activeProjectId: () => 'p1', hasElement: () => true }, interaction);
    drafts.noteInput();
    // No draft open: an input there is no typing.
    expect(interaction.inFlight().typing).toBe(false);
    const field = drafts.begin({});
    for (let i = 0; i < 4; i += 1) {
      drafts.noteInput();
      await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS - 100);
    }
    expect(interaction.inFlight().typing).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    expect(interaction.inFlight().typing).toBe(false);
    drafts.noteInput();
    field.close();
    expect(interaction.inFlight().typing).toBe(false);
  });

  it("past the bound ends a held gesture at an agent's first change and tells the person; a change refused before it ends nothing", async () => {
    vi.useFakeTimers();
    const { interaction, tell } = gate();
    const cancelled = vi.fn();
    interaction.registerCanceller({ fn: cancelled });
    // An open panel's canceller is no gesture: a write leaves it open.
    const panel = vi.fn();
    interaction.registerCanceller({ fn: panel, gesture: false });

    const refused = interaction.agentTurn({}, () => {
      throw new Error('refused');
    });
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS - 1);
    expect(await settled(refused, 10)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(refused).rejects.toThrow('refused');
    // Still held by the person, but waited out once: it holds no later call back.
    expect([cancelled.mock.calls.length, interaction.hasGesture(), interaction.isIdle(), tell.mock.calls.length]).toEqual([0, true, true, 0]);

    const order: string[] = [];
    const written = interaction.agentTurn({}, () => {
      interaction.beforeChange();
      order.push(`change (gesture ${interaction.hasGesture() ? 'held' : 'ended'})`);
    });
    expect(await settled(written, 10)).toBe(true);
    expect(order).toEqual(['change (gesture ended)']);
    expect([cancelled.mock.calls.length, panel.mock.calls.length, interaction.isActive()]).toEqual([1, 0, true]);
    expect(tell.mock.calls).toEqual([[AGENT_WRITE_CANCELLED_TEXT]]);
    // A change outside an agent's act (the person's own) ends nothing.
    const next = vi.fn();
    interaction.registerCanceller({ fn: next });
    interaction.beforeChange();
    expect(next).not.toHaveBeenCalled();
  });

  it('an operation waited out once holds no later call back for the rest of its life; a new one holds again', async () => {
    vi.useFakeTimers();
    const { interaction, tell } = gate();
    const intake = interaction.beginIntake();
    interaction.noteTyping();
    const keys = setInterval(() => interaction.noteTyping(), TYPING_PAUSE_MS / 2);
    // Queued writes behind the same steady typing and media coming in: only the first waits its bound.
    const answered: number[] = [];
    const start = Date.now();
    const oneAfterAnother = (async () => {
      for (let n = 0; n < 3; n += 1) answered.push(await interaction.agentTurn({}, () => Date.now() - start));
    })();
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS);
    await oneAfterAnother;
    expect(answered).toEqual([AGENT_WAIT_MS, AGENT_WAIT_MS, AGENT_WAIT_MS]);
    const later = interaction.agentTurn({}, () => 'at once');
    expect(await settled(later, 10)).toBe(true);
    expect([interaction.inFlight(), tell.mock.calls.length]).toEqual([{ gesture: false, typing: false, intake: false }, 0]);

    // Typing that paused and starts again, and media that begin coming in anew, are waited for again.
    clearInterval(keys);
    await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS);
    interaction.noteTyping();
    const second = interaction.beginIntake();
    expect(interaction.inFlight()).toEqual({ gesture: false, typing: true, intake: true });
    const held = interaction.agentTurn({}, () => undefined);
    await vi.advanceTimersByTimeAsync(TYPING_PAUSE_MS);
    expect(await settled(held, 10)).toBe(false);
    second.end();
    intake.end();
    expect(await settled(held, 10)).toBe(true);
  });

  it("waits no longer than the call's caller waits, and refuses a call for another project before waiting", async () => {
    vi.useFakeTimers();
    const now = Date.now();
    expect([agentWaitMs(undefined, now), agentWaitMs(now + 3_000, now), agentWaitMs(now + 60_000, now), agentWaitMs(now - 5, now)]).toEqual([
      AGENT_WAIT_MS,
      3_000,
      AGENT_WAIT_MS,
      0,
    ]);
    const { interaction } = gate();
    const cancelled = vi.fn();
    interaction.registerCanceller({ fn: cancelled });
    const foreign = interaction.agentTurn({ projectId: 'p2', limitMs: AGENT_WAIT_MS }, () => 'written');
    expect(await settled(foreign, 10)).toBe(true);
    await expect(foreign).rejects.toMatchObject({ code: PROJECT_MISMATCH_CODE });
    // Refused before waiting: the gesture is neither ended nor waited out.
    expect([cancelled.mock.calls.length, interaction.isIdle()]).toEqual([0, false]);

    const bounded = interaction.agentTurn({ limitMs: agentWaitMs(Date.now() + 3_000) }, () => 'written');
    await vi.advanceTimersByTimeAsync(2_999);
    expect(await settled(bounded, 10)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(bounded).resolves.toBe('written');
  });

  it("binds an agent's act to the project open as it arrived: another opened while it waited refuses it; another project's operations hold nothing", async () => {
    const { interaction, open } = gate();
    const intake = interaction.beginIntake();
    const turn = interaction.agentTurn({}, () => undefined);
    open.id = 'p2';
    expect(intake.isCurrent()).toBe(false);
    // The operation of the project that went holds no act in the one now open.
    expect(interaction.isIdle()).toBe(true);
    intake.end();
    await expect(turn).rejects.toMatchObject({ code: PROJECT_MISMATCH_CODE });
    await expect(interaction.agentTurn({ projectId: 'p2' }, () => 'written')).resolves.toBe('written');
    await expect(interaction.agentTurn({ projectId: 'p1' }, () => 'written')).rejects.toMatchObject({ code: PROJECT_MISMATCH_CODE });
  });

  it("lets a waiting act through after the turn of the release that ended the gesture, so the release's step comes first", async () => {
    const { interaction } = gate();
    const order: string[] = [];
    const unregister = interaction.registerCanceller({ fn: () => {} });
    const turn = interaction.agentTurn({}, () => order.push('agent'));
    // A release ends its gesture, then writes its step in the same turn.
    unregister();
    order.push('release');
    await turn;
    expect(order).toEqual(['release', 'agent']);
  });

  it('a switch past the gate cuts the media coming into the project it leaves, those that begin before it ends too; one that fails lets them land', () => {
    const { interaction, open } = gate();
    const before = interaction.beginIntake();
    const failing = interaction.giveWay();
    const during = interaction.beginIntake();
    expect([before.isCurrent(), during.isCurrent(), interaction.isIdle()]).toEqual([false, false, true]);
    failing.stay();
    expect([before.isCurrent(), during.isCurrent(), interaction.isIdle()]).toEqual([true, true, false]);

    const switching = interaction.giveWay();
    open.id = 'p2';
    switching.gone();
    // Opened again later: what came into the project's earlier session stays cut; new media come in.
    open.id = 'p1';
    expect([before.isCurrent(), interaction.beginIntake().isCurrent()]).toEqual([false, true]);
  });
});
