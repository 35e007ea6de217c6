// The agent: bridge calls handed to the engine's call scheduler as the desktop's engine hands them
// (writes one at a time, reads beside them, a projectId checked first, the engine's time limits),
// one or two at once, and what each answer must agree with once it comes: a call is judged against
// the project open when it arrived, and a clip refused for the room it wanted only when an edit
// of the person's, committed since, took that room.
import { mainTrackOf, prepare, roomFree, WORKFLOW_CANVAS, type Prepared } from './roads';
import { PROJECT_MISMATCH_CODE } from '@/editor/core/interaction';
import { PROJECT_NOT_FOUND_CODE } from '@/editor/ai-editing/automation/call-scheduler';
import { NO_CURRENT_PROJECT_CODE } from '@/editor/ai-editing/automation/no-current-project';
import { arrivedIn, REFUSED_CALLS, switchMissed, violate, type AgentCall, type Run } from './run';
import { storeFails, type AgentAct } from './schedule';
import { recordStore, speech } from './seams';
import { liveView, storedViews, type ProjectView } from './view';
import { changeShows, type ProjectState } from './model';

export { slotSeconds } from './roads';

/** How long an agent's act may wait for the person's operation in flight before it goes on (the gate's bound). */
export const AGENT_WAIT_BOUND_MS = 10_000;
/** The code of a clip refused because an edit of the person's took its room. */
export const ROOM_TAKEN_CODE = 'room_taken';

/** Whether an open of the project the model has open is still unanswered: it may wipe the undo history any moment. */
export function reopenPending(run: Run): boolean {
  return run.calls.some((c) => c.act.call === 'open' && c.answeredAt === undefined && (c.args as { id?: string }).id === run.model.openId);
}

/** The id of the project an act names (the last one an agent made, for "created"); null when there is none. */
function projectIdOf(run: Run, key: string): string | null {
  if (key === 'created') {
    const made = run.calls.filter((c) => c.act.call === 'create' && c.expectations[0]?.landed).pop();
    return made?.expectations[0]?.landed?.project ?? null;
  }
  return run.world.ids[key as 'A' | 'B' | 'C'];
}

/** The rooms on the main track that calls under way are to take. */
const pendingRooms = (run: Run) => run.calls.filter((c) => c.room && c.answeredAt === undefined && !c.expectations[0]?.landed).map((c) => c.room!);

/**
 * The project a write taken now lands in, as the model holds it: behind an agent's open still in
 * the line, the project that open opens; behind a create, a new one (nothing on it yet); else the
 * open one.
 */
function arrivalState(run: Run, caller: number): ProjectState {
  const ahead = run.calls.find((c) => c.id === switchAhead(run, caller))?.act;
  if (ahead?.call === 'create') return { name: '', base: {}, extras: [], media: [], canvas: null };
  const opened = ahead?.call === 'open' ? projectIdOf(run, ahead.project) : null;
  return (opened && run.model.states.get(opened)) || run.model.open();
}

/** Readies an act's call; null when there is nothing to call (no project made yet, no room where a clip was to go). */
function ready(run: Run, act: AgentAct, id: string): Prepared | null {
  const prepared = prepare(run, act, (key) => projectIdOf(run, key), id);
  // An agent places a clip only where, as far as it can know, none is: in the project it lands in.
  if (prepared?.room && !roomFree(arrivalState(run, act.caller ?? 1), prepared.room, pendingRooms(run))) return null;
  return prepared;
}

/**
 * The last switch of the caller's still in the line of writes (taken, not answered), if any: an
 * open of a missing project too, which opens nothing. Another caller's switch binds nothing: a
 * write behind it stays bound to the project open as it was taken.
 */
function switchAhead(run: Run, caller: number): string | undefined {
  return run.calls.filter((c) => c.caller === caller && (c.method === 'openProject' || c.method === 'createProject') && !run.world.answers.has(c.id)).pop()?.id;
}

/** Another caller's switch still in the line of writes as a call is taken. */
function othersSwitchAhead(run: Run, caller: number): string | undefined {
  return run.calls.filter((c) => c.caller !== caller && (c.method === 'openProject' || c.method === 'createProject') && !run.world.answers.has(c.id)).pop()?.id;
}

/** Hands the step's call (or both its calls, taken at once) to the scheduler; false when there was nothing to call. */
export function callAgents(run: Run, acts: AgentAct[]): boolean {
  const calls: AgentCall[] = [];
  for (const act of acts) {
    const id = `call_${run.calls.length + 1}`;
    const prepared = ready(run, act, id);
    if (!prepared) continue;
    // Nothing of a call can show before its method has started, nor after it was refused: what shows
    // then is another call's (two opens of one project), or nobody's and the state's checks find it.
    const started = (e: Prepared['expectations'][number]) => ({
      ...e,
      detect: (view: Parameters<typeof e.detect>[0]) => run.world.arrivals.has(id) && run.world.answers.get(id)?.ok !== false && e.detect(view),
    });
    const caller = act.caller ?? 1;
    const call: AgentCall = {
      id,
      act,
      caller,
      method: prepared.method,
      args: prepared.args,
      step: run.step,
      at: run.world.clock.now(),
      takenIn: run.model.openId,
      behind: switchAhead(run, caller),
      othersBehind: othersSwitchAhead(run, caller),
      expectations: prepared.expectations.map((e) => run.model.expect({ ...started(e), raw: e.detect })),
      named: prepared.named,
      room: prepared.room,
      storeRefuses: prepared.storeRefuses,
      switches: run.model.switches,
    };
    if (prepared.heard) speech.expect(call.id, prepared.heard);
    run.calls.push(call);
    calls.push(call);
  }
  // Each MCP connection is a caller of its own (named only in the wide world, where there are two).
  for (const call of calls) run.world.take({ call_id: call.id, method: call.method, args: call.args, ...(call.act.caller ? { caller: `mcp-${call.act.caller}` } : {}) });
  return calls.length > 0;
}

/**
 * A project as the store's answers will leave it: a clip of a person's file whose bytes the store
 * refuses shows until the store answers, then is taken out, so a timeline adopted meanwhile
 * (a followed call's) should not hold it.
 */
export function withoutRefusedFiles(run: Run, view: ProjectView): ProjectView {
  const refused = new Set<string>();
  for (const op of run.ops.values()) for (const f of op.files ?? []) if (storeFails(f)) refused.add(f.name);
  return { ...view, extras: view.extras.filter((e) => !refused.has(e.label.slice(0, e.label.indexOf('@')))) };
}

/**
 * As an answer is given: an open acknowledged without the editor showing another project opened
 * the open project again, and its undo history went then; a call that laid a project's timeline to
 * be followed (the workflow) leaves it as the editor shows it now.
 */
export function answered(run: Run, callId: string): void {
  const call = run.calls.find((c) => c.id === callId);
  const answer = run.world.answers.get(callId);
  if (!call || !answer) return;
  // What a fresh start would read as the call is acknowledged (the wide world's (k)): read now, judged at the step's end.
  if (run.wide && answer.ok && !REFUSED_CALLS.has(call.act.call) && call.act.call !== 'open' && call.act.call !== 'create') {
    const reading = storedViews(run.world.storedFiles);
    reading.catch(() => {});
    run.atAnswer.set(callId, reading);
  }
  // A clip refused for its room is judged by what was in that room as it was refused: a later change (a rough cut laying the timeline anew) may take it away before the step ends.
  if (!answer.ok && codeOf(answer.value) === ROOM_TAKEN_CODE) call.inTheWayAtRefusal = inTheWay(run, call)?.map(([id]) => id);
  // The rough cut writes steps of its own (the canvas, the cut, its review's): which one an undo takes back is not followed.
  if (call.act.call === 'workflow' && answer.ok) run.model.historyUnknown = true;
  // A rough cut (or a review) that showed no change of the timeline by its answer has laid none to be seen.
  if (call.act.call === 'workflow' || call.act.call === 'review') for (const e of call.expectations) if (!e.landed) run.model.drop(e);
  for (const e of call.expectations) {
    if (!e.follows || !e.landed || run.model.following.get(e.landed.project) !== e) continue;
    // A cut taken back whole with its refusal is withdrawn from the model as the refusal is given:
    // a call behind it may lay the same cut again within the step, which shows only against the
    // project without it.
    if (takenBack(run, call, answer) && !namesStored(answer)) {
      run.model.following.delete(e.landed.project);
      run.model.withdraw(e);
      continue;
    }
    const live = liveView(run.world.editor);
    // The cut as its store holds it, before the person's writes it held were applied (and as it was
    // made, before a rename the person committed while it was stored): states the project was in.
    // The call's own last turn (another call's may have begun since), else the last.
    const hold = run.world.gateHolds.filter((h) => h.call === call.id).at(-1) ?? run.world.gateHolds.at(-1);
    for (const stored of [hold?.made, hold?.view]) {
      if (stored && stored.id === e.landed.project) run.model.noteSeen(stored.id, withoutRefusedFiles(run, stored));
    }
    if (live?.id === e.landed.project) run.model.adoptFollowed(live.id, withoutRefusedFiles(run, live));
    else run.model.pendingAdoption.add(e.landed.project);
  }
  // A change whose store failed is taken back before its refusal is given, and what the person
  // committed meanwhile lands right after it: the model takes it back then too, so the states it
  // shows between (which a save may store) are states seen.
  if (run.wide && !answer.ok && STORAGE_CODES.has(String(codeOf(answer.value) ?? '')) && storeFailedFor(run, call)) {
    for (const e of call.expectations) if (e.landed && !e.follows) run.model.withdraw(e);
  }
  const e = call.expectations[0];
  // An open of the project open as it ran opened it again, whatever was open by its answer (the person may have left it).
  if (call.act.call !== 'open' || !answer.ok || !e || e.landed || (call.args.id !== answer.openId && call.args.id !== run.world.arrivals.get(callId)?.openId)) return;
  run.model.drop(e);
  run.model.openAgain();
  call.reopened = true;
}

/**
 * Whether the page may refuse a well-formed call with this code: another project open than the one
 * it arrived in or named (a switch since it was taken, or an agent's switch ahead of it that
 * opened nothing, whose project it was meant for), none open as it arrived or ran, its room
 * taken (judged apart), a store that refused one of its files (a failure to store refuses the whole
 * call), or the engine's time limit.
 */
function refusalAllowed(run: Run, call: AgentCall, code: string, message: string): boolean {
  if (/timed out/i.test(message)) return true;
  if (code === PROJECT_NOT_FOUND_CODE) return call.named !== undefined;
  if (code === PROJECT_MISMATCH_CODE) return run.model.switches !== call.switches || (call.named !== undefined && call.named !== call.takenIn) || switchMissed(run, call);
  if (code === NO_CURRENT_PROJECT_CODE) return arrivedIn(run, call) === null || run.world.arrivals.get(call.id)?.openId === null || run.world.answers.get(call.id)?.openId === null;
  if (STORAGE_CODES.has(code)) return call.storeRefuses === true || storeFailedFor(run, call);
  // A switch whose caller would stop waiting before the open project was stored switches nothing.
  if (code === 'project_busy') return call.act.call === 'open' || call.act.call === 'create';
  return false;
}

export const STORAGE_CODES = new Set(['storage_full', 'storage_read_only', 'storage_unavailable']);

/**
 * In the wide world, a refused call whose store failed, or whose caller stopped waiting while it
 * was stored, was shown and is taken back whole: the model takes it back the same way (`withdraw`),
 * and the checks of the state judge the editor's.
 */
function takenBack(run: Run, call: AgentCall, answer: { ok: boolean; value: unknown }): boolean {
  if (!run.wide || answer.ok) return false;
  return (STORAGE_CODES.has(String(codeOf(answer.value) ?? '')) && storeFailedFor(run, call)) || /timed out/i.test(messageOf(answer.value));
}

/**
 * What a call of several steps refused for its failed store says it stored before the step that
 * failed ("Stored in project ID ("name") before the store failed: …"): the project and the steps.
 */
function storedBeforeFailure(message: string): { project: string; steps: string[] } | null {
  const said = /Stored in project (\S+)(?: \("[^"]*"\))? before the store failed: (.+)\.$/.exec(message);
  return said ? { project: said[1]!, steps: said[2]!.split('; ') } : null;
}

/** Whether a refusal for a failed store says steps of the call were stored (they stay). */
function namesStored(answer: { ok: boolean; value: unknown }): boolean {
  return !answer.ok && STORAGE_CODES.has(String(codeOf(answer.value) ?? '')) && storedBeforeFailure(messageOf(answer.value)) !== null;
}

/**
 * A call refused for its failed store after some of its steps were stored: what it names stored
 * stays, in its own project (the rough cut's canvas among it). Each of its changes stored before the
 * failing one is named, and the failing one is taken back exactly: the project as its take-back left
 * it is the project as that step found it.
 */
function storedUnder(run: Run, call: AgentCall, message: string): { project: string; placed: boolean } | null {
  const said = storedBeforeFailure(message);
  if (!said) return null;
  const what = `${call.act.call} (${call.id}, asked at step ${call.step})`;
  const own = arrivedIn(run, call);
  if (said.project !== own) violate(run, 'b', `stored:${call.act.call}`, `${what} says it stored ${said.steps.join('; ')} in ${run.model.names(said.project)}, not in ${own ? run.model.names(own) : 'no project'}, the project it arrived in`);
  const holds = run.world.gateHolds.filter((h) => h.call === call.id);
  const failed = holds.at(-1);
  if (holds.length - 1 !== said.steps.length) {
    violate(run, 'f', `stored:${call.act.call}`, `${what} says it stored ${said.steps.length} step(s) (${said.steps.join('; ')}) before its store failed, but ${Math.max(holds.length - 1, 0)} of its changes were stored`);
  } else if (failed?.view && failed.before && failed.view.id === said.project) {
    if (call.act.call === 'workflow' && failed.view.canvas !== WORKFLOW_CANVAS) {
      violate(run, 'f', `stored:${call.act.call}`, `${what} says ${said.steps[0]} stays stored, yet its project's canvas is ${failed.view.canvas} once its failed step was taken back`);
    }
    // The person's writes wait while the failed step is stored: taken back, the project is as the step found it.
    const timeline = (v: ProjectView) => JSON.stringify({ canvas: v.canvas, base: v.base, extras: v.extras });
    if (timeline(failed.view) !== timeline(failed.before)) {
      violate(run, 'f', `taken-back:${call.act.call}`, `${what} was refused for its failed store saying only ${said.steps.join('; ')} stayed, yet its failed step was not taken back exactly: the project differs from what that step found`);
    }
  }
  return { project: said.project, placed: true };
}

/** The windows in which project records failed that a call's life (from its take to its answer) met. */
function failuresMet(run: Run, call: AgentCall): Array<(typeof recordStore.windows)[number]> {
  const answeredAt = run.world.answers.get(call.id)?.at ?? run.world.clock.now();
  return recordStore.windows.filter((w) => w.from <= answeredAt && w.to >= call.at);
}

/** Whether a store failure may have refused the call: one of its files, or a project record written while it ran. */
function storeFailedFor(run: Run, call: AgentCall): boolean {
  return call.storeRefuses === true || failuresMet(run, call).length > 0;
}

const CODE_OF_FAILURE = { full: 'storage_full', 'read-only': 'storage_read_only', unavailable: 'storage_unavailable' } as const;

/** A call refused by a failed record store alone (no file of its refused) names the failure as it is: a read-only store read-only. */
function judgeStorageCode(run: Run, call: AgentCall, code: string): void {
  if (!STORAGE_CODES.has(code) || call.storeRefuses) return;
  const kinds = new Set(failuresMet(run, call).map((w) => CODE_OF_FAILURE[w.kind]));
  if (kinds.size === 1 && !kinds.has(code as never)) violate(run, 'b', `storage-code:${call.act.call}`, `${call.act.call} (${call.id}) was refused ${code} while the store's records failed as ${[...kinds][0]}`);
}

const codeOf = (error: unknown) => (error as { code?: unknown } | null)?.code;
const messageOf = (error: unknown) => String((error as Error | null)?.message ?? error);

/** The main track's elements in the room the call's clip was to take, in the project it arrived in, as the model holds them now. */
function inTheWay(run: Run, call: AgentCall): Array<[string, unknown]> | null {
  const project = arrivedIn(run, call);
  const state = project ? run.model.states.get(project) : undefined;
  const room = call.room;
  if (!state || !room) return null;
  const main = mainTrackOf(state);
  return Object.entries(state.base).filter(([, b]) => b?.track === main && b.start < room.end - 1e-6 && b.start + b.dur > room.start + 1e-6);
}

/**
 * A clip refused for its room: right only where an edit of the person's, landed since the call was
 * taken, was in that room as the refusal was given, and named.
 */
function judgeRoomTaken(run: Run, call: AgentCall, error: unknown): void {
  const what = `${call.act.call} (${call.id}, asked at step ${call.step})`;
  const project = arrivedIn(run, call);
  const room = call.room;
  const ids = call.inTheWayAtRefusal ?? inTheWay(run, call)?.map(([id]) => id);
  if (!ids || !room) return violate(run, 'b', 'room_taken', `${what} was refused as ${ROOM_TAKEN_CODE} though it places no clip in the gap`);
  const persons = [...run.ops.values()].filter((op) => op.expected.some((x) => x.landed && x.landed.project === project && x.landed.step >= call.step));
  if (ids.length === 0 || persons.length === 0) {
    return violate(run, 'b', 'room_taken', `${what} was refused as ${ROOM_TAKEN_CODE} (${messageOf(error)}), but no edit of the person's landed since took ${room.start}–${room.end} s`);
  }
  if (!ids.some((id) => messageOf(error).includes(id))) {
    violate(run, 'b', 'room_taken', `${what} was refused as ${ROOM_TAKEN_CODE} without naming the element in the way (${ids.join(', ')}): ${messageOf(error)}`);
  }
}

/**
 * What a call refused because its project was left under it says it stored there: the project (by
 * its id), whether its clips were placed too, and the media by name. It must be the call's own
 * project, and name only media the call carried; what it names stored becomes that project's.
 */
function leftUnder(run: Run, call: AgentCall, message: string): { project: string; placed: boolean } | null {
  // A road of several steps says which of them it stored where ("Stored in project ID ("name") before it was left: …").
  const steps = /Stored in project (\S+)(?: \("[^"]*"\))? before it was left:/.exec(message);
  const kept = /已存入项目「[^」]*」（id ([^）]+)）/.exec(message) ?? /改动已保存在项目「[^」]*」（id ([^）]+)）/.exec(message) ?? steps;
  if (!kept) return null;
  const project = kept[1]!;
  const placed = message.includes('改动已保存在') || steps !== null;
  const names = [...message.matchAll(/([^\s、：]+?)（mediaId [^）]+）/g)].map((m) => m[1]!);
  const own = arrivedIn(run, call);
  const what = `${call.act.call} (${call.id}, asked at step ${call.step})`;
  const queued = run.world.arrivals.get(call.id)?.openId !== arrivedIn(run, call) ? ':queued' : '';
  const other = call.othersBehind && run.world.answers.get(call.othersBehind)?.openId === project ? ':other-caller' : '';
  if (project !== own) violate(run, 'b', `left:${call.act.call}${queued}${other}`, `${what} says it stored its media in ${run.model.names(project)}, not in ${own ? run.model.names(own) : 'no project'}, the project it arrived in`);
  const carried = new Set(((call.args.media as Array<{ name?: string }> | undefined) ?? []).map((m) => m.name).concat(typeof call.args.name === 'string' ? [call.args.name] : []));
  const strange = names.filter((n) => !carried.has(n));
  if (strange.length > 0) violate(run, 'b', `left:${call.act.call}`, `${what} says it stored ${strange.join(', ')}, which it did not carry`);
  if (!placed) run.model.storedAside(project, names.filter((n) => carried.has(n)));
  return { project, placed };
}

/** A project as the model says it should be, read as a view. */
function expectedView(run: Run, id: string): ProjectView {
  const state = run.model.states.get(id) ?? { name: '', base: {}, extras: [], media: [], canvas: null };
  return { id, ...state, orphans: [], overlaps: [] };
}

/** Checks every answer that has come since the last look. */
export function checkAnswers(run: Run): void {
  for (const call of run.calls) {
    const answer = run.world.answers.get(call.id);
    if (!answer || call.answeredAt !== undefined) continue;
    call.answeredAt = run.step;
    const { act, expectations } = call;
    const what = `${act.call} (${call.id}, asked at step ${call.step})`;
    const ran = run.world.arrivals.get(call.id)?.at;
    const times = `taken at ${call.at} ms, ran from ${ran ?? '-'} ms, answered by ${run.world.clock.now()} ms`;
    const applied = (answer.value as { applied?: { applied?: boolean; reason?: string } } | null)?.applied;
    const status = (answer.value as { status?: string } | null)?.status ?? (applied ? `${applied.applied ? 'applied' : 'not applied'}: ${applied.reason}` : undefined);
    run.log.push(`  ← ${call.id} ${call.method} (${times}): ${answer.ok ? `answered${status ? ` (${status})` : ''}` : `refused (${String(codeOf(answer.value) ?? '')}: ${messageOf(answer.value).slice(0, 120)})`}`);
    if (REFUSED_CALLS.has(act.call)) {
      // A clip from past its medium's end, in a project that lacks the medium, is skipped as any clip of a missing medium is: nothing placed.
      const skipped = act.call === 'bad-write' && act.past && (answer.value as { missingMediaIds?: string[] } | null)?.missingMediaIds?.includes('am');
      if (answer.ok && !skipped) violate(run, 'f', act.call, `the page accepted ${what}, which it must refuse: ${JSON.stringify(answer.value)}`);
      continue;
    }
    if (expectations.length === 0 || call.reopened) continue;
    const landed = expectations.filter((e) => e.landed);
    if (!answer.ok) {
      const code = String(codeOf(answer.value) ?? '');
      const left =
        code === PROJECT_MISMATCH_CODE ? leftUnder(run, call, messageOf(answer.value)) : run.wide && STORAGE_CODES.has(code) ? storedUnder(run, call, messageOf(answer.value)) : null;
      // A refused call leaves everything as it was (none of its parts may stand), but for what a
      // call whose project was left under it, or whose later step's store failed, says it stored
      // there, exactly (its media, or its clips too).
      const kept = (e: (typeof landed)[number]) => left !== null && e.landed !== null && e.landed.project === left.project && (left.placed || e.media === true);
      const stray = landed.filter((e) => !kept(e));
      // What it stored there went through the store, not the editor's undo history.
      if (left && code === PROJECT_MISMATCH_CODE) for (const e of landed) if (e.landed!.project === left.project) run.model.noStep(e);
      const withdrawn = takenBack(run, call, answer);
      if (run.wide) {
        // Seen only where the model does not account for it itself (another call's clip of the same
        // span, say): what landed by its change, what did not by the call's own sight of it.
        const sights = expectations
          .filter((e) => !e.opens && !kept(e) && (e.change || (e.raw && !e.follows)))
          .map((e) => ({
            label: e.label,
            sees: (view: ProjectView) => (e.change ? e.landed!.project === view.id && changeShows(e.change, view, expectedView(run, view.id)) : e.raw!(view) && !e.raw!(expectedView(run, view.id))),
          }));
        if (sights.length > 0) run.refused.push({ call, sights });
        judgeStorageCode(run, call, code);
      }
      if (withdrawn) for (const e of stray) run.model.withdraw(e);
      else if (stray.length > 0) violate(run, 'f', act.call, `${what} was refused (${messageOf(answer.value).slice(0, 200)}) yet ${stray.map((e) => e.label).join(', ')} landed in ${run.model.names(stray[0]!.landed!.project)}`);
      else if (code === ROOM_TAKEN_CODE) judgeRoomTaken(run, call, answer.value);
      else if (!refusalAllowed(run, call, code, messageOf(answer.value))) {
        // Refused as meant for another caller's switch, which binds nothing of it.
        const other = code === PROJECT_MISMATCH_CODE && call.othersBehind !== undefined && call.behind === undefined ? ':other-caller' : '';
        violate(run, 'b', `refused:${act.call}${other}`, `${what}, a call the page takes, was refused without a reason of the gate's or the engine's: ${code} ${messageOf(answer.value).slice(0, 160)}`);
      }
      // A call its caller stopped waiting for (or the engine's limit answered) may never have reached the file the store refuses.
      if (call.storeRefuses && !STORAGE_CODES.has(code) && code !== PROJECT_MISMATCH_CODE && code !== NO_CURRENT_PROJECT_CODE && !/timed out/i.test(messageOf(answer.value))) {
        violate(run, 'c', `${act.call}-failure`, `${what} carried a file the store refused but was refused with ${code}, not a storage code: ${messageOf(answer.value).slice(0, 120)}`);
      }
      for (const e of expectations) run.model.drop(e);
      continue;
    }
    // Meant for the project of a switch ahead that opened nothing, it must be refused: there is no project it may land in.
    if (switchMissed(run, call)) violate(run, 'b', `${act.call}:switch-missed${call.othersBehind ? ':other-caller' : ''}`, `${what} was acknowledged though the ${run.calls.find((c) => c.id === call.behind)?.method} before it (${call.behind}) opened nothing`);
    // Acknowledged only what was stored: a call carrying a file the store refused is refused whole.
    if (call.storeRefuses) violate(run, 'c', `${act.call}-failure`, `${what} was acknowledged though the store refused one of its files: ${JSON.stringify(answer.value).slice(0, 160)}`);
    const value = answer.value as { insertedMainCount?: number; updatedCount?: number };
    const placed = act.call === 'write' || act.call === 'place' ? value.insertedMainCount === 1 : act.call === 'mix' ? value.updatedCount === 1 : true;
    if (!placed) {
      // Acknowledged with nothing placed: only right where the project open then lacks the medium or the clip.
      const open = run.model.states.get(answer.openId ?? '') ?? run.model.open();
      // A mix acts on the scene shown: with the other scene shown while it ran, M1 is not there.
      const shownAt = (seq: number) => run.sceneShown.filter((x) => x.seq < seq).pop()?.to ?? 1;
      // Where its method started among the run's moments (a call never started could not act).
      const from = run.world.arrivals.get(call.id)?.seq ?? Infinity;
      const elsewhere = act.call === 'mix' && (shownAt(from) === 2 || run.sceneShown.some((x) => x.to === 2 && x.seq > from && x.at <= answer.at));
      // The rough cut lays a new timeline, which the model takes only once its call is answered: a mix run after it landed finds no M1.
      const startedAt = run.world.arrivals.get(call.id)?.at ?? Infinity;
      const cutBefore = run.calls.some((c) => c !== call && (c.act.call === 'workflow' || c.act.call === 'review') && c.expectations.some((e) => e.landed?.project === answer.openId && e.landed.at < startedAt));
      const lacks = act.call === 'mix' ? !open.base.M1 || elsewhere || cutBefore : !open.media.includes('am');
      if (!lacks || landed.length > 0) violate(run, 'b', act.call, `${what} was acknowledged with nothing done (${JSON.stringify(value)}) in a project that ${lacks ? 'still changed' : 'holds what it needs'}`);
      for (const e of expectations) run.model.drop(e);
      continue;
    }
    // The workflow's cut follows what it planned from: its first step is enough to see it landed. A
    // review that applied no revision (its judge passed the cut) lays nothing.
    // Laid beside the timeline, a revised cut whose segments were all skipped (no medium of the plan's in its project) lays nothing.
    const review = (answer.value as { applied?: { applied?: boolean; applyResult?: { insertedMediaCount?: number; insertedCaptionCount?: number } } } | null)?.applied;
    const revised = review?.applied === true && ((review.applyResult?.insertedMediaCount ?? 1) > 0 || (review.applyResult?.insertedCaptionCount ?? 0) > 0);
    const missing = expectations.filter((e) => !e.landed && act.call !== 'workflow' && (act.call !== 'review' || revised));
    if (missing.length > 0) {
      violate(run, 'b', act.call, `${what} was acknowledged but ${missing.map((e) => e.label).join(', ')} is in no project`);
      for (const e of missing) run.model.drop(e);
      continue;
    }
    if (act.call === 'create' || act.call === 'open') continue;
    // Judged against the project it named, else the one open when it arrived (not when its method
    // started: a write queued behind another is still bound to where it arrived).
    const where = arrivedIn(run, call);
    // A call whose method started in another project than it was taken in waited in the line of writes meanwhile.
    const queued = run.world.arrivals.get(call.id)?.openId !== arrivedIn(run, call) ? ':queued' : '';
    // Behind another caller's switch, a write lands where that caller's switch took it only if the line does not tell callers apart.
    const others = call.othersBehind ? run.world.answers.get(call.othersBehind)?.openId : undefined;
    for (const e of landed) {
      const other = others && e.landed!.project === others && others !== where ? ':other-caller' : '';
      if (e.landed!.project !== where) violate(run, 'b', `${act.call}${queued}${other}`, `${what}: ${e.label} landed in ${run.model.names(e.landed!.project)}, not in ${where ? run.model.names(where) : 'no project'}, the project it ${call.named ? 'named' : 'arrived in'}`);
    }
  }
}
