// Plays a schedule against a freshly assembled editor, checking the invariants after every step
// and, once the person has let go of everything and time has passed, everything saved; and
// shrinks a failing schedule to the shortest one that still breaks the same invariant.
import { act } from '@testing-library/react';
import { subscribeToEditor } from '@/editor/core/use-editor';
import { answered, callAgents, checkAnswers, reopenPending } from './agent';
import { checkShown, checkState } from './checks';
import { end, focus, type } from './fields';
import { escape, move, press, release } from './gestures';
import { callMsOf, PROGRESS_GRACE_MS } from './engine-limits';
import { drop, intakeOver, paste } from './intake';
import { judge, judgeLandings, judgePartial } from './judge';
import { mediaTiming } from './media-platform';
import { Model } from './model';
import { notices } from './notices';
import { violate, type PersonOp, type Run, type Violation } from './run';
import { describeSchedule, storeFails, type EndKey, type PersonAct, type Step } from './schedule';
import { recordStore } from './seams';
import { acceptRefusedRenames, checkAcknowledgedStored, checkRefusedUnseen, judgeExits, judgeGateWaits, judgeRestart, judgeTyping } from './wide';
import { leave, openFromProjects, pageFollows } from './switching';
import { liveView, storedViews } from './view';
import { buildWorld, PROJECT_NAMES, SECOND_SCENE } from './world';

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
  const state: PersonOp = {
    op,
    kind,
    begin: run.step,
    beginAt: run.world.clock.now(),
    beginSeq: run.world.order(),
    origin: run.model.openId ?? '',
    expected: [],
    switches: run.model.switches,
    landings: run.model.landings,
    ...extra,
  };
  run.ops.set(op, state);
  return state;
}

/** The person's acts that commit to the project (held while an agent's change is being stored). */
const HELD_ACTS = new Set<PersonAct['act']>(['release', 'end', 'undo', 'redo']);

/** Ctrl+Z and Ctrl+Shift+Z as the page's key listener hears them. */
const historyKey = (redo: boolean) => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: redo ? 'Z' : 'z', code: 'KeyZ', ctrlKey: true, shiftKey: redo, bubbles: true, cancelable: true }));

async function person(run: Run, op: number, p: PersonAct): Promise<void> {
  const current = run.ops.get(op);
  if (run.model.openId === null && !['open', 'create'].includes(p.act)) return void run.log.push('  (the projects page shows: no editor to act in)');
  switch (p.act) {
    case 'press': {
      // One pair of hands: a gesture or a field still held is let go of first by the schedule, else this press does nothing.
      if (run.held || run.typing) return void run.log.push('  (the person is busy: nothing pressed)');
      const gesture = begin(run, op, 'gesture', { gesture: p.gesture, target: p.target });
      if (press(run, gesture)) run.held = gesture;
      else {
        run.ops.delete(op);
        run.log.push(`  (${p.target} is not on this timeline: nothing pressed)`);
      }
      return;
    }
    case 'move':
      if (run.held && current === run.held) move(run, current, p.units);
      return;
    case 'release':
    case 'escape':
      if (!run.held || current !== run.held) return;
      current.end = { switches: run.model.switches, landings: run.model.landings };
      current.endAt = run.world.clock.now();
      if (p.act === 'release') release(run, current);
      else {
        current.escaped = true;
        escape();
      }
      current.ended = run.step;
      run.held = null;
      return;
    case 'focus': {
      // Keys of a field just left still on their way would reach the field clicked into: one pair of hands.
      if (run.held || run.typing || run.typist) return void run.log.push('  (the person is busy: no field clicked)');
      const typing = begin(run, op, 'typing', { field: p.field });
      if (focus(run, typing)) run.typing = typing;
      else {
        run.ops.delete(op);
        run.log.push('  (no such field is shown)');
      }
      return;
    }
    case 'type':
      if (!run.typing || current !== run.typing) return;
      if (p.steady) return startTypist(run, current, p.text, p.every!);
      if (!p.every) return type(run, current, p.text);
      for (const key of p.text) {
        type(run, current, key);
        await act(() => run.world.clock.advance(p.every!));
      }
      return;
    case 'end':
      if (!run.typing || current !== run.typing) return;
      // A steady typist ends the field once their text is typed.
      if (run.typist?.op === current && run.typist.keys.length > 0) {
        run.typist.then = p.key;
        return void run.log.push(`  (the person types on: ${run.typist.keys.length} keys more, then ${p.key === 'leave' ? 'a click elsewhere' : p.key})`);
      }
      run.typist = null;
      endField(run, current, p.key);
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
      if (run.model.historyUnknown) return void run.log.push('  (skipped: a road of several steps is in the history)');
      // A file the store will refuse shows, as the newest step, until its store answers: Ctrl+Z may take that step back.
      if (refusedStillComing(run)) return void run.log.push('  (skipped: a file the store refuses is still coming in)');
      // Held while an agent's change is being stored, it is made once that store has answered (after
      // the take-back of a change the store refused): the model takes it then (see the step's wait).
      // Whether the editor made it later, not at the press, is watched.
      if (run.world.editor.interaction.holdsWrites()) {
        const mark = run.model.historyMark();
        let pressing = true;
        const held = { which: p.act, mark, made: false, stop: () => {} };
        held.stop = run.world.editor.command.watchReruns(() => {
          held.made = !pressing;
          held.stop();
        });
        act(() => void historyKey(p.act === 'redo'));
        pressing = false;
        run.heldHistory = held;
        return;
      }
      act(() => void historyKey(p.act === 'redo'));
      if (p.act === 'undo') run.model.undo();
      else run.model.redo();
      return;
    case 'leave':
      // In the wide world the person may go for 退出项目 while typing steadily: the click on the header's menu leaves the field (keys already on their way still come).
      if (run.wide && run.typing?.steady && !run.held && !run.leaving) {
        const typing = run.typing;
        // Two keys are already on their way as the click lands: they come after the field has closed.
        if (run.typist) run.typist = { ...run.typist, keys: run.typist.keys.slice(0, 2), then: undefined };
        endField(run, typing, 'leave');
      }
      if (run.held || run.typing || run.leaving) return void run.log.push('  (the person is busy: the menu is not opened)');
      leave(run, begin(run, op, 'switch', {}));
      return;
    case 'scene': {
      // A click on a scene in the scenes panel: one pair of hands.
      if (run.held || run.typing) return void run.log.push('  (the person is busy: no scene clicked)');
      const { editor } = run.world;
      const scene = editor.scenes.getScenes().find((s) => (p.to === 2 ? s.name === SECOND_SCENE : s.isMain));
      if (!scene) return void run.log.push('  (this project has no such scene)');
      act(() => editor.scenes.switchToScene({ sceneId: scene.id }));
      return;
    }
    case 'open':
    case 'create':
      openFromProjects(run, current?.kind === 'switch' ? current : begin(run, op, 'switch', {}), p);
  }
}

/** The person ends the field they are typing into. */
function endField(run: Run, op: PersonOp, key: EndKey): void {
  op.end = { switches: run.model.switches, landings: run.model.landings };
  op.endAt = run.world.clock.now();
  end(run, op, key);
  op.ended = run.step;
  run.typing = null;
}

/** Whether a file of the person's that the store refuses is being read or stored now (its step, if made, is not the model's). */
const refusedStillComing = (run: Run) => [...run.ops.values()].some((op) => (op.files ?? []).some((f) => storeFails(f) && !mediaTiming.done([f.name])));

/**
 * The wide world's steady typist: the text's keys come on, one every `every` ms, in the background
 * of the steps that follow (the clock's slices deliver them), until the text runs out or the person
 * ends the field; a key that comes once the field has closed reaches nothing.
 */
function startTypist(run: Run, op: PersonOp, text: string, every: number): void {
  const keys = [...text];
  op.steady = true;
  type(run, op, keys.shift()!);
  run.typist = { op, keys, every, nextAt: run.world.clock.now() + every };
}

function typistTick(run: Run): void {
  const typist = run.typist;
  if (!typist) return;
  while (typist.keys.length > 0 && run.world.clock.now() >= typist.nextAt) {
    type(run, typist.op, typist.keys.shift()!);
    typist.nextAt += typist.every;
  }
  if (typist.keys.length > 0) return;
  run.typist = null;
  if (!typist.then || run.typing !== typist.op) return;
  endField(run, typist.op, typist.then);
  // Ended within a slice, while an agent's change is being stored, the field's commit waits for that
  // store (no step to last until it has): the person's write is still on its way until then.
  const { interaction } = run.world.editor;
  if (!interaction.holdsWrites()) return;
  run.endHeld = typist.op;
  void interaction.agentStored().then(() => {
    if (run.endHeld === typist.op) run.endHeld = null;
  });
}

async function afterStep(run: Run, final = false): Promise<void> {
  pageFollows(run);
  for (const op of run.ops.values()) if (op.partial && !op.partial.judged) judgePartial(run, op);
  // Answers first: what a refusal says it stored where is what the projects must hold.
  checkAnswers(run);
  if (run.wide) {
    await checkAcknowledgedStored(run);
    await checkRefusedUnseen(run);
    judgeGateWaits(run, final);
    acceptRefusedRenames(run);
    await judgeExits(run);
  }
  await checkState(run, { final });
  judgeLandings(run);
  checkShown(run);
  // A switch under way tells what it ended once it has opened the next project: what it may have ended is judged after.
  const switching = run.leaving !== null || run.calls.some((c) => (c.act.call === 'open' || c.act.call === 'create') && c.answeredAt === undefined);
  for (const op of run.ops.values()) {
    if (op.judged || op.ended === undefined || op.kind === 'switch' || !(final || (op.kind !== 'media' && !switching))) continue;
    if (run.wide && op.kind === 'typing') judgeTyping(run, op);
    else judge(run, op);
  }
}

/** The person lets go of what they hold, leaves the field; time passes; everything is saved. */
async function finish(run: Run): Promise<void> {
  run.step += 1;
  run.model.step = run.step;
  notices.at(run.step);
  run.log.push(`${run.step}. (end) the window loses the press still held and the person leaves any field; time passes until every file is read, and 15 s more; the editor saves`);
  if (run.held) {
    // A press never released: the window loses it (the person has gone elsewhere), and nothing of it lands.
    const held = run.held;
    held.end = { switches: run.model.switches, landings: run.model.landings };
    held.endAt = run.world.clock.now();
    held.escaped = true;
    act(() => void window.dispatchEvent(new Event('blur')));
    held.ended = run.step;
    run.held = null;
  }
  run.typist = null;
  if (run.typing) await person(run, run.typing.op, { act: 'end', key: 'leave' });
  if (run.leaving) await act(() => run.world.clock.advance(5_000));
  // The store is whole again before the last save: the windows in which its records fail run out.
  const lastWindow = Math.max(0, ...recordStore.windows.map((w) => w.to));
  if (lastWindow > run.world.clock.now()) await act(() => run.world.clock.advance(lastWindow - run.world.clock.now()));
  const intakes = [...run.ops.values()].filter((op) => op.kind === 'media');
  for (let waited = 0; waited < 120_000 && !intakes.every(intakeOver); waited += 5_000) await act(() => run.world.clock.advance(5_000));
  await act(() => run.world.clock.advance(15_000));
  // A call still unanswered is given what the engine's limits give the writes still in line (each runs
  // within its own, one after another); only past them is it never answered.
  const unanswered = () => run.calls.filter((c) => !run.world.answers.has(c.id));
  const limits = unanswered().reduce((sum, c) => sum + callMsOf(c.method) + PROGRESS_GRACE_MS, 0);
  for (let waited = 0; waited < limits && unanswered().length > 0; waited += 5_000) await act(() => run.world.clock.advance(5_000));
  for (const op of run.ops.values()) if (op.kind === 'media' && !op.judged && intakeOver(op)) op.ended = run.step;
  for (const call of run.calls) if (!run.world.answers.has(call.id)) violate(run, 'b', 'unanswered', `${call.act.call} (${call.id}) was never answered`);
  // What the page may still be doing for a call that timed out is given a minute more to show (nothing of it may land).
  if (run.wide && run.calls.some((c) => /timed out/i.test(String((run.world.answers.get(c.id)?.value as Error | undefined)?.message ?? '')))) {
    await act(() => run.world.clock.advance(60_000));
  }
  // The store takes virtual time: the clock moves on while the editor saves.
  await act(() => run.world.clock.through(run.world.editor.save.flush()));
  await afterStep(run, true);
  // The app stops and starts again over the same stores: every project reads as it was acknowledged.
  if (run.wide) await judgeRestart(run);
}

/** `all`: play on past the first broken invariant, to learn every fault a seed finds; `wide`: the wide world. */
export async function runSchedule(steps: readonly Step[], { all = false, wide = false } = {}): Promise<RunResult> {
  const world = await buildWorld({ wide });
  const labels = new Map(Object.entries(world.ids).map(([key, id]) => [id, `${key} (${PROJECT_NAMES[key as 'A']})`]));
  const model = new Model(await storedViews(), world.ids.A, labels);
  model.now = () => world.clock.now();
  // Every scene shown, whoever showed it: the person's click, or the editor's (an undo shows the
  // scene of the step it takes back; media land in the scene they came in on, shown again).
  let shown: 1 | 2 = 1;
  const unsubscribe = subscribeToEditor(world.editor, () => {
    model.observe(liveView(world.editor));
    const to = world.editor.scenes.getActiveSceneOrNull()?.name === SECOND_SCENE ? 2 : 1;
    if (to === shown) return;
    shown = to;
    run.sceneShown.push({ to, at: world.clock.now(), seq: world.order() });
  });
  const run: Run = {
    wide,
    typist: null,
    atAnswer: new Map(),
    refused: [],
    waitsJudged: 0,
    sceneShown: [],
    world,
    model,
    step: 0,
    ops: new Map(),
    finals: typedFinals(steps),
    held: null,
    typing: null,
    endHeld: null,
    calls: [],
    violations: [],
    log: [],
    bytes: new Map([['mv', 2], ['am', 2]]),
    leaving: null,
  };
  for (const part of world.unloaded) run.log.push(`  (not played: ${part} does not load)`);
  world.hooks.answered = (id) => answered(run, id);
  world.clock.onSlice = () => typistTick(run);
  const lines = describeSchedule(steps);
  try {
    for (const [i, step] of steps.entries()) {
      run.step = i + 1;
      model.step = run.step;
      notices.at(run.step);
      run.log.push(`${run.step}. ${lines[i]}`);
      try {
        if (step.who === 'person') await person(run, step.op, step.do);
        else if (step.who === 'disk') recordStore.fail(step.fails, step.ms);
        else if (step.who === 'agent' && !callAgents(run, step.also ? [step.do, step.also] : [step.do])) run.log.push('  (nothing to call: no project made yet, or no room where the clip was to go)');
        // What the person commits while an agent's change is being stored (a release, a field's end, an
        // undo or redo) waits for that store and lands right after it: the step lasts until it has.
        if (step.who === 'person' && HELD_ACTS.has(step.do.act) && world.editor.interaction.holdsWrites()) {
          await act(() => world.clock.through(world.editor.interaction.agentStored()));
        }
        const history = run.heldHistory;
        if (history) {
          run.heldHistory = null;
          // The agent's answer first (a refused change is withdrawn), then the person's undo or redo.
          await act(() => world.clock.settle());
          checkAnswers(run);
          history.stop();
          model.heldHistory(history.which, history.mark, history.made);
        }
        model.observe(liveView(world.editor));
        await act(() => (step.who === 'clock' ? world.clock.advance(step.ms) : world.clock.settle()));
      } catch (error) {
        // What the page throws at an act of the person's (a handler that fails) is a fault of the page's.
        violate(run, 'a', 'throws', `the page threw at step ${run.step}: ${String((error as Error)?.message ?? error).split('\n')[0]}`);
        if (!all) break;
        // Played on: the operation that threw is over, nothing of it expected.
        const thrown = step.who === 'person' ? run.ops.get(step.op) : undefined;
        if (thrown && thrown.ended === undefined) Object.assign(thrown, { ended: run.step, endAt: world.clock.now(), escaped: true, judged: true });
        for (const e of thrown?.expected ?? []) model.drop(e);
        if (run.held === thrown) run.held = null;
        if (run.typing === thrown) run.typing = null;
        continue;
      }
      await afterStep(run);
      if (run.violations.length > 0 && !all) break;
    }
    if (run.violations.length === 0 || all) await finish(run);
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
export async function shrink(steps: readonly Step[], key: string, { wide = false } = {}): Promise<Step[]> {
  let current = [...steps];
  for (let size = Math.max(1, Math.floor(current.length / 2)); size >= 1; size = Math.floor(size / 2)) {
    for (let i = 0; i < current.length; ) {
      const candidate = [...current.slice(0, i), ...current.slice(i + size)];
      const result = await runSchedule(candidate, { wide });
      if (result.violations.some((v) => v.key === key)) current = candidate;
      else i += size;
    }
  }
  return current;
}
