// Plays a schedule against a freshly assembled editor, checking the invariants after every step
// and, once the person has let go of everything and time has passed, everything saved; and
// shrinks a failing schedule to the shortest one that still breaks the same invariant.
import { act } from '@testing-library/react';
import { subscribeToEditor } from '@/editor/core/use-editor';
import { invokeAction } from '@/ui/keybindings/registry';
import { AGENT_WAIT_BOUND_MS, answered, callAgent, checkAnswers, reopenPending } from './agent';
import { checkState } from './checks';
import { end, focus, STILL_TYPING_MS, type } from './fields';
import { escape, move, press, release } from './gestures';
import { drop, intakeRead, paste } from './intake';
import { Model, type Expectation } from './model';
import { notices } from './notices';
import { noticeSince, REFUSED_CALLS, violate, type AgentCall, type PersonOp, type Run, type Violation } from './run';
import { describeSchedule, type PersonAct, type Step } from './schedule';
import { liveView, storedViews } from './view';
import { buildWorld, PROJECT_NAMES } from './world';

export interface RunResult {
  violations: Violation[];
  /** What was done, step by step, and what the checks found. */
  log: string[];
}

/** All that each typing operation's type steps type, in order. */
function typedFinals(steps: readonly Step[]): Map<number, string> {
  const finals = new Map<number, string>();
  for (const s of steps) if (s.who === 'person' && s.do.act === 'type') finals.set(s.op, (finals.get(s.op) ?? '') + s.do.text);
  return finals;
}

function begin(run: Run, op: number, kind: PersonOp['kind'], extra: Partial<PersonOp>): PersonOp {
  const state: PersonOp = { op, kind, begin: run.step, origin: run.model.openId, expected: [], switches: run.model.switches, landings: run.model.landings, ...extra };
  run.ops.set(op, state);
  return state;
}

function person(run: Run, op: number, p: PersonAct): void {
  const current = run.ops.get(op);
  switch (p.act) {
    case 'press': {
      // One pair of hands: a gesture or a field still held is let go of first by the schedule, else this press does nothing.
      if (run.held || run.typing) return void run.log.push('  (the person is busy: nothing pressed)');
      const gesture = begin(run, op, 'gesture', { gesture: p.gesture, target: p.target });
      if (press(run, gesture)) run.held = gesture;
      else run.log.push(`  (${p.target} is not on this timeline: nothing pressed)`);
      return;
    }
    case 'move':
      if (run.held && current === run.held) move(run, current, p.units);
      return;
    case 'release':
    case 'escape':
      if (!run.held || current !== run.held) return;
      current.end = { switches: run.model.switches, landings: run.model.landings };
      if (p.act === 'release') release(run, current);
      else escape();
      current.ended = run.step;
      run.held = null;
      return;
    case 'focus': {
      if (run.held || run.typing) return void run.log.push('  (the person is busy: no field clicked)');
      const typing = begin(run, op, 'typing', { field: p.field });
      if (focus(run, typing)) run.typing = typing;
      else run.log.push('  (no such field is shown)');
      return;
    }
    case 'type':
      if (run.typing && current === run.typing) type(run, current, p.text);
      return;
    case 'end':
      if (!run.typing || current !== run.typing) return;
      current.end = { switches: run.model.switches, landings: run.model.landings };
      end(run, current, p.key);
      current.ended = run.step;
      run.typing = null;
      return;
    case 'paste':
    case 'drop': {
      const intake = begin(run, op, 'media', { files: p.files });
      (p.act === 'paste' ? paste : drop)(run, intake, p.files);
      return;
    }
    case 'undo':
    case 'redo':
      // Ctrl+Z in a field is the field's own; while a gesture is held or the open project is being opened again, nobody can say which step it takes back.
      if (run.held || run.typing || reopenPending(run)) return void run.log.push('  (skipped: the person is busy or a reopen is under way)');
      act(() => invokeAction(p.act));
      if (p.act === 'undo') run.model.undo();
      else run.model.redo();
  }
}

/**
 * What else happened while the operation was under way that could have ended it: a project switch,
 * an agent's change or media the person brought in landing (a gesture's only), or else a call the
 * page refused (which must change nothing).
 */
function causeOf(run: Run, op: PersonOp): { cause: string; refused?: AgentCall } {
  const end = op.end ?? { switches: run.model.switches, landings: run.model.landings };
  if (end.switches !== op.switches) return { cause: 'switch' };
  const within = (e: Expectation | null) => e?.landed != null && e.landed.seq > op.landings && e.landed.seq <= end.landings;
  if (op.kind === 'gesture' && run.calls.some((c) => within(c.expectation))) return { cause: 'agent' };
  if (op.kind === 'gesture' && [...run.ops.values()].some((o) => o !== op && o.kind === 'media' && o.expected.some(within))) return { cause: 'intake' };
  const refused = run.calls.find((c) => REFUSED_CALLS.has(c.act.call) && c.step <= (op.ended ?? run.step) && (c.answeredAt ?? Infinity) >= op.begin);
  return refused ? { cause: '', refused } : { cause: '' };
}

const DURING: Record<string, string> = { switch: ', cut by a project switch,', agent: ", an agent's change landing meanwhile,", intake: ', media the person brought in landing meanwhile,' };

/** An operation that ended must have landed where it began, or the person must have been told. */
function judge(run: Run, op: PersonOp): void {
  op.judged = true;
  const missing = op.expected.filter((e) => !e.landed);
  for (const e of missing) run.model.drop(e);
  const what = missing.map((e) => e.label).join(', ');
  if (op.kind === 'media' && missing.length > 0 && missing.length < op.expected.length) {
    violate(run, 'a', 'intake', `only part of op ${op.op}'s files landed in ${run.model.names(op.origin)}: missing ${what}`);
    return;
  }
  if (missing.length === 0 || (op.kind === 'typing' && !op.required)) return;
  const { cause, refused } = causeOf(run, op);
  const subject = `${op.kind === 'gesture' ? op.gesture! : op.kind === 'typing' ? op.field! : 'intake'}${cause ? `:${cause}` : ''}`;
  // A call the page refused may not end what the person has in hand, told or not.
  if (refused) return violate(run, 'f', refused.act.call, `the refused ${refused.act.call} (${refused.id}) ended the person's ${subject} (op ${op.op}): ${what} is not in ${run.model.names(op.origin)}`);
  // A switch that closed the field with nothing typed in it, or keeping what was typed, dropped nothing: its own notice tells enough.
  const droppedNothing = op.kind === 'typing' && cause === 'switch' && (op.typed === '' || op.partial !== undefined);
  if (noticeSince(op.begin, { bare: droppedNothing })) return;
  violate(run, 'a', subject, `${what} is not in ${run.model.names(op.origin)}${DURING[cause] ?? ''} and no notice told the person`);
}

/**
 * What a switch kept of a field the person had not finished: a whole value only (the field's own
 * rule), and only once the person had paused, or once the agent had waited out its bound. Judged
 * when the calls under way as it was kept have been answered (an open of the open project is seen
 * only then).
 */
function judgePartial(run: Run, op: PersonOp): void {
  const partial = op.partial!;
  if (partial.during.some((c) => c.answeredAt === undefined)) return;
  partial.judged = true;
  const subject = op.field === 'name' ? 'name' : `title.${op.field}`;
  const kept = `"${partial.typed}", part of what op ${op.op} typed ("${run.finals.get(op.op)}"), was kept in ${run.model.names(op.origin)}`;
  const switches = partial.during.filter((c) => c.act.call !== 'open-missing' && run.world.answers.get(c.id)?.ok);
  if (run.model.switches === partial.switches && switches.length === 0) {
    const refused = partial.during.find((c) => REFUSED_CALLS.has(c.act.call));
    return violate(run, refused ? 'f' : 'e', refused ? refused.act.call : subject, `${kept} ${refused ? `by the refused ${refused.act.call} (${refused.id})` : 'with no switch'}`);
  }
  const waitedOut = switches.some((c) => partial.at - c.at >= AGENT_WAIT_BOUND_MS);
  if (partial.sinceKey < STILL_TYPING_MS && !waitedOut) violate(run, 'e', subject, `${kept} ${partial.sinceKey} ms after the last key, while keys were still arriving`);
}

async function afterStep(run: Run, final = false): Promise<void> {
  for (const op of run.ops.values()) if (op.partial && !op.partial.judged) judgePartial(run, op);
  await checkState(run, { final });
  checkAnswers(run);
  for (const op of run.ops.values()) if (!op.judged && op.ended !== undefined && (final || op.kind !== 'media')) judge(run, op);
}

/** The person lets go of what they hold, leaves the field; time passes; everything is saved. */
async function finish(run: Run): Promise<void> {
  run.step += 1;
  run.model.step = run.step;
  notices.at(run.step);
  run.log.push(`${run.step}. (end) the person lets go and leaves any field; time passes until every file is read, and 15 s more; the editor saves`);
  if (run.held) person(run, run.held.op, { act: 'release' });
  if (run.typing) person(run, run.typing.op, { act: 'end', key: 'leave' });
  const intakes = [...run.ops.values()].filter((op) => op.kind === 'media');
  for (let waited = 0; waited < 120_000 && !intakes.every(intakeRead); waited += 5_000) await act(() => run.world.clock.advance(5_000));
  await act(() => run.world.clock.advance(15_000));
  for (const op of run.ops.values()) if (op.kind === 'media' && !op.judged && intakeRead(op)) op.ended = run.step;
  for (const call of run.calls) if (!run.world.answers.has(call.id)) violate(run, 'b', 'unanswered', `${call.act.call} (${call.id}) was never answered`);
  await act(async () => {
    await run.world.editor.save.flush();
    await run.world.clock.settle();
  });
  await afterStep(run, true);
}

export async function runSchedule(steps: readonly Step[]): Promise<RunResult> {
  const world = await buildWorld();
  const labels = new Map(Object.entries(world.ids).map(([key, id]) => [id, `${key} (${PROJECT_NAMES[key as 'A']})`]));
  const model = new Model(await storedViews(), world.ids.A, labels);
  const unsubscribe = subscribeToEditor(world.editor, () => model.observe(liveView(world.editor)));
  const run: Run = { world, model, step: 0, ops: new Map(), finals: typedFinals(steps), held: null, typing: null, calls: [], violations: [], log: [] };
  world.hooks.answered = (id) => answered(run, id);
  const lines = describeSchedule(steps);
  try {
    for (const [i, step] of steps.entries()) {
      run.step = i + 1;
      model.step = run.step;
      notices.at(run.step);
      run.log.push(`${run.step}. ${lines[i]}`);
      if (step.who === 'person') person(run, step.op, step.do);
      else if (step.who === 'agent' && !callAgent(run, step.do)) run.log.push('  (no project to open yet)');
      model.observe(liveView(world.editor));
      await act(() => (step.who === 'clock' ? world.clock.advance(step.ms) : world.clock.settle()));
      await afterStep(run);
      if (run.violations.length > 0) break;
    }
    if (run.violations.length === 0) await finish(run);
  } finally {
    unsubscribe();
    await world.dispose();
  }
  for (const v of run.violations) run.log.push(`  ✗ (${v.inv}) at step ${v.step}: ${v.text}`);
  for (const n of notices.list()) run.log.push(`  notice at step ${n.step}: ${n.text}`);
  return { violations: run.violations, log: run.log };
}

/**
 * The shortest schedule found that still breaks `key`: chunks of steps, halving in size down to
 * single steps, are taken out while the run still breaks it.
 */
export async function shrink(steps: readonly Step[], key: string): Promise<Step[]> {
  let current = [...steps];
  for (let size = Math.max(1, Math.floor(current.length / 2)); size >= 1; size = Math.floor(size / 2)) {
    for (let i = 0; i < current.length; ) {
      const candidate = [...current.slice(0, i), ...current.slice(i + size)];
      const result = await runSchedule(candidate);
      if (result.violations.some((v) => v.key === key)) current = candidate;
      else i += size;
    }
  }
  return current;
}
