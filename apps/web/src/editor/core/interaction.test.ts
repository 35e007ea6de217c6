// The gate on its own: what holds an agent's act back (a gesture, typing until it pauses, media
// coming in), the bound past which a held gesture ends visibly at the agent's first change, the
// project an agent's act is bound to, and media cut off by a switch that passed the gate.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DraftRegistry } from './drafts';
import { AGENT_WAIT_MS, AGENT_WRITE_CANCELLED_TEXT, InteractionManager, PROJECT_MISMATCH_CODE, TYPING_PAUSE_MS } from './interaction';

afterEach(() => vi.useRealTimers());

function gate(projectId = 'p1') {
  const open = { id: projectId as string | null };
  const tell = vi.fn();
  const interaction = new InteractionManager({ activeProjectId: () => open.id, tell });
  return { interaction, open, tell };
}

/** Whether `promise` has settled by now (after the turns already queued). */
async function settled(promise: Promise<unknown>): Promise<boolean> {
  let done = false;
  void promise.then(
    () => (done = true),
    () => (done = true),
  );
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
  return done;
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
    expect([interaction.isIdle(), await settled(turn)]).toEqual([false, false]);
    end();
    expect(await settled(turn)).toBe(true);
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

  it("past the bound ends a held gesture at the agent's first change and tells the person; a change refused before it ends nothing", async () => {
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
    expect(await settled(refused)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(refused).rejects.toThrow('refused');
    // Still held, and holding the next act back again.
    expect([cancelled.mock.calls.length, interaction.hasGesture(), interaction.isIdle(), tell.mock.calls.length]).toEqual([0, true, false, 0]);

    const order: string[] = [];
    const written = interaction.agentTurn({}, async () => {
      order.push('read');
      await Promise.resolve();
      // A later turn of the same act waits no more for what the first waited out.
      await interaction.agentTurn({}, () => {
        interaction.beforeChange();
        order.push(`change (gesture ${interaction.hasGesture() ? 'held' : 'ended'})`);
      });
    });
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS);
    await written;
    expect(order).toEqual(['read', 'change (gesture ended)']);
    expect([cancelled.mock.calls.length, panel.mock.calls.length, interaction.isActive()]).toEqual([1, 0, true]);
    expect(tell.mock.calls).toEqual([[AGENT_WRITE_CANCELLED_TEXT]]);
    // A change outside an agent's act (the person's own) ends nothing.
    const next = vi.fn();
    interaction.registerCanceller({ fn: next });
    interaction.beforeChange();
    expect(next).not.toHaveBeenCalled();
  });

  it('past the bound only stops waiting for typing and media coming in, for the rest of the act', async () => {
    vi.useFakeTimers();
    const { interaction, tell } = gate();
    const intake = interaction.beginIntake();
    interaction.noteTyping();
    setInterval(() => interaction.noteTyping(), TYPING_PAUSE_MS / 2);
    const turns: number[] = [];
    const later = interaction.agentTurn({}, async () => {
      turns.push(Date.now());
      await interaction.agentTurn({}, () => interaction.beforeChange());
      turns.push(Date.now());
    });
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS);
    await later;
    expect(turns[1]! - turns[0]!).toBe(0);
    expect([interaction.inFlight(), tell.mock.calls.length]).toEqual([{ gesture: false, typing: true, intake: true }, 0]);
    intake.end();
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
