// The gate on its own: what holds an agent's act back (a gesture, typing until it pauses, media
// coming in), the bound that ends a held gesture visibly, and the project an agent's act is bound to.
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
  await Promise.resolve();
  await Promise.resolve();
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
    const turn = interaction.agentTurn();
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

  it('past the bound cancels a held gesture and tells the person; typing and media coming in are only no longer waited for', async () => {
    vi.useFakeTimers();
    const { interaction, tell } = gate();
    const cancelled = vi.fn();
    interaction.registerCanceller({ fn: cancelled });
    // An open panel's canceller is no gesture: a write leaves it open.
    const panel = vi.fn();
    interaction.registerCanceller({ fn: panel, gesture: false });
    const turn = interaction.agentTurn();
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS - 1);
    expect([cancelled.mock.calls.length, await settled(turn)]).toEqual([0, false]);
    await vi.advanceTimersByTimeAsync(1);
    await turn;
    expect([cancelled.mock.calls.length, panel.mock.calls.length, interaction.hasGesture(), interaction.isActive()]).toEqual([1, 0, false, true]);
    expect(tell.mock.calls).toEqual([[AGENT_WRITE_CANCELLED_TEXT]]);

    const intake = interaction.beginIntake();
    interaction.noteTyping();
    setInterval(() => interaction.noteTyping(), TYPING_PAUSE_MS / 2);
    const later = interaction.agentTurn();
    await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS);
    await later;
    expect([interaction.inFlight(), tell.mock.calls.length]).toEqual([{ gesture: false, typing: true, intake: true }, 1]);
    intake.end();
  });

  it("binds an agent's act to the project open as it arrived: another opened while it waited refuses it; another project's operations hold nothing", async () => {
    const { interaction, open } = gate();
    const intake = interaction.beginIntake();
    const turn = interaction.agentTurn();
    open.id = 'p2';
    expect(intake.isCurrent()).toBe(false);
    // The operation of the project that went holds no act in the one now open.
    expect(interaction.isIdle()).toBe(true);
    intake.end();
    await expect(turn).rejects.toMatchObject({ code: PROJECT_MISMATCH_CODE });
    await expect(interaction.agentTurn({ projectId: 'p2' })).resolves.toBeUndefined();
    await expect(interaction.agentTurn({ projectId: 'p1' })).rejects.toMatchObject({ code: PROJECT_MISMATCH_CODE });
  });

  it("lets a waiting act through after the turn of the release that ended the gesture, so the release's step comes first", async () => {
    const { interaction } = gate();
    const order: string[] = [];
    const unregister = interaction.registerCanceller({ fn: () => {} });
    const turn = interaction.agentTurn().then(() => order.push('agent'));
    // A release ends its gesture, then writes its step in the same turn.
    unregister();
    order.push('release');
    await turn;
    expect(order).toEqual(['release', 'agent']);
  });
});
