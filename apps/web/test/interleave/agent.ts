// The agent: bridge calls handed to the engine's call scheduler as the desktop's engine hands them
// (writes one at a time, reads beside them, a projectId checked first), and what each answer must
// agree with once it comes.
import type { ProjectState } from './model';
import { REFUSED_CALLS, violate, type AgentCall, type Run } from './run';
import type { AgentAct } from './schedule';
import type { ProjectView } from './view';

export const slotSeconds = (slot: number) => 200 + 5 * slot;

/** How long an agent's act may wait for the person's operation in flight before it goes on (the gate's bound). */
export const AGENT_WAIT_BOUND_MS = 10_000;
const clipLabel = (slot: number) => `am@${slotSeconds(slot)}+2`;
const oneClip = (slot: number, extra: Record<string, unknown> = {}) => ({ timeline: { main: [{ mediaId: 'am', timelineStart: slotSeconds(slot), duration: 2, ...extra }] } });

const EMPTY = (name: string): ProjectState => ({ name, base: {}, extras: [], media: [] });

/** Whether an open of the project the model has open is still unanswered: it may wipe the undo history any moment. */
export function reopenPending(run: Run): boolean {
  return run.calls.some((c) => c.act.call === 'open' && c.answeredAt === undefined && (c.args as { id?: string }).id === run.model.openId);
}

/** The id of the project an act names (the last one an agent made, for "created"); null when there is none. */
function projectIdOf(run: Run, key: string): string | null {
  if (key === 'created') {
    const made = run.calls.filter((c) => c.act.call === 'create' && c.expectation?.landed).pop();
    return made?.expectation?.landed?.project ?? null;
  }
  return run.world.ids[key as 'A' | 'B' | 'C'];
}

/** Starts the call; false when there is nothing to call (no project made yet to open). */
export function callAgent(run: Run, act: AgentAct): boolean {
  const { model } = run;
  const id = `call_${run.calls.length + 1}`;
  let method: string;
  let args: Record<string, unknown>;
  let expectation = null;
  switch (act.call) {
    case 'write': {
      method = 'applyTimeline';
      const named = act.projectId ? run.world.ids[act.projectId] : null;
      args = { ...oneClip(act.slot), ...(named ? { projectId: named } : {}) };
      const label = clipLabel(act.slot);
      expectation = model.expect({
        label: `agent's clip at ${slotSeconds(act.slot)} s`,
        project: named,
        entry: true,
        detect: (view) => view.extras.some((e) => e.label === label),
        apply: (state, view) => void state.extras.push({ ...view.extras.find((e) => e.label === label)! }),
      });
      break;
    }
    case 'mix':
      method = 'applyAudioMix';
      args = { updates: [{ elementId: 'M1', volumeDb: act.volumeDb }] };
      expectation = model.expect({
        label: `agent's mix of M1 to ${act.volumeDb} dB`,
        project: null,
        entry: true,
        detect: (view) => view.base.M1?.volume === act.volumeDb,
        apply: (state) => void (state.base.M1!.volume = act.volumeDb),
      });
      break;
    case 'create':
      method = 'createProject';
      args = { name: act.name };
      expectation = model.expect({
        label: `agent's new project ${act.name}`,
        project: null,
        entry: false,
        detect: (view) => !model.states.has(view.id) && view.name === act.name,
        opens: () => EMPTY(act.name),
      });
      break;
    case 'open': {
      const target = projectIdOf(run, act.project);
      if (!target) return false;
      method = 'openProject';
      args = { id: target };
      // Seen once the editor shows the project while the model has another open; opening the open
      // project again shows nothing and is taken when it is answered.
      expectation = model.expect({
        label: `agent opens ${act.project}`,
        project: null,
        entry: false,
        detect: (view: ProjectView) => view.id === target && model.openId !== target,
        opens: () => model.states.get(target)!,
      });
      break;
    }
    case 'bad-write':
      method = 'applyTimeline';
      args = oneClip(act.slot, { volumeDb: 999 });
      break;
    case 'open-missing':
      method = 'openProject';
      args = { id: 'no-such-project' };
      break;
  }
  run.calls.push({ id, act, args, step: run.step, at: run.world.clock.now(), expectation });
  run.world.scheduler.take({ call_id: id, method, args });
  return true;
}

/**
 * As an answer is given: an open acknowledged without the editor showing another project opened
 * the open project again, and its undo history went then.
 */
export function answered(run: Run, callId: string): void {
  const call = run.calls.find((c) => c.id === callId);
  const answer = run.world.answers.get(callId);
  const e = call?.expectation;
  if (call?.act.call !== 'open' || !answer?.ok || !e || e.landed || call.args.id !== answer.openId) return;
  run.model.drop(e);
  run.model.openAgain();
  call.reopened = true;
}

/** Checks every answer that has come since the last look. */
export function checkAnswers(run: Run): void {
  for (const call of run.calls) {
    const answer = run.world.answers.get(call.id);
    if (!answer || call.answeredAt !== undefined) continue;
    call.answeredAt = run.step;
    const { act, expectation: e } = call;
    const what = `${act.call} (${call.id}, asked at step ${call.step})`;
    if (REFUSED_CALLS.has(act.call)) {
      if (answer.ok) violate(run, 'f', act.call, `the page accepted ${what}, which it must refuse: ${JSON.stringify(answer.value)}`);
      continue;
    }
    if (!e || call.reopened) continue;
    if (!answer.ok) {
      if (e.landed) violate(run, 'f', act.call, `${what} was refused (${String((answer.value as Error)?.message ?? answer.value)}) yet its change landed in ${e.landed.project}`);
      run.model.drop(e);
      continue;
    }
    const value = answer.value as { insertedMainCount?: number; updatedCount?: number };
    const placed = act.call === 'write' ? value.insertedMainCount === 1 : act.call === 'mix' ? value.updatedCount === 1 : true;
    if (!placed) {
      // Acknowledged with nothing placed: only right where the project open then lacks the medium or the clip.
      const open = run.model.states.get(answer.openId ?? '') ?? run.model.open();
      const lacks = act.call === 'write' ? !open.media.includes('am') : !open.base.M1;
      if (!lacks || e.landed) violate(run, 'b', act.call, `${what} was acknowledged with nothing done (${JSON.stringify(value)}) in a project that ${lacks ? 'still changed' : 'holds what it needs'}`);
      run.model.drop(e);
      continue;
    }
    if (!e.landed) {
      violate(run, 'b', act.call, `${what} was acknowledged but its change (${e.label}) is in no project`);
      run.model.drop(e);
      continue;
    }
    if (act.call === 'create' || act.call === 'open') continue;
    const named = act.call === 'write' && act.projectId ? run.world.ids[act.projectId] : null;
    const where = named ?? answer.openId;
    if (e.landed.project !== where) violate(run, 'b', act.call, `${what} landed in ${run.model.names(e.landed.project)}, not in ${where ? run.model.names(where) : 'no project'}, the project it ${named ? 'named' : 'was acknowledged in'}`);
  }
}
