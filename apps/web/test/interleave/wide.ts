// The wide world's invariants: (i) every call is answered within its own bound — at the editor's
// gate it waits no longer than what holds it (the person's operations in flight that no earlier
// call has waited out, 退出项目 storing the project) and never past the 10 s bound or its caller's
// limit, and in the line of writes no longer than the writes ahead of it; (j) every key typed into a
// field that holds a whole value is stored in the project it was typed in, or named by a notice;
// (k) what is acknowledged is in the store: as each call is answered, and after a fresh start. And
// (f) kept strict: a refused call's change never shows, then or later.
import { answerBy } from '@/editor/ai-editing/automation/call-scheduler';
import { TYPING_PAUSE_MS } from '@/editor/core/interaction';
import { compare, refusedInStore } from './checks';
import { committedValue, wholeValue } from './fields';
import { intakeOverAt } from './intake';
import { judge } from './judge';
import { notices } from './notices';
import { REFUSED_CALLS, violate, type AgentCall, type PersonOp, type Run } from './run';
import { digest, type Change, type Expectation } from './model';
import { recordStore } from './seams';
import { liveView, storedViews, type ProjectView } from './view';
import { heldUntil, type GateWait } from './world';

/** How far past a moment the gate may answer it: the clock moves in slices of 10 ms. */
const SLACK_MS = 50;

/** When the call's caller stops waiting, less the page's margin (virtual ms). */
function dueOf(call: AgentCall): number {
  const offset = answerBy(call.method, 0);
  return offset === null ? Infinity : call.at + offset;
}

const what = (call: AgentCall) => `${call.act.call} (${call.id}, asked at step ${call.step})`;

/** When a gesture was cancelled for the person (the notice that says so), if it was. */
const cancelledAt = (op: PersonOp) => notices.list().find((n) => n.at >= op.beginAt && /拖动已取消/.test(n.text))?.at;

/** Whether the operation is in flight in `project` at `t` as the gate sees it: a gesture held, keys still coming, media coming in. */
function inFlight(op: PersonOp, project: string | null, t: number): boolean {
  if (op.origin !== project || op.beginAt > t) return false;
  if (op.kind === 'gesture') return (op.endAt === undefined || op.endAt > t) && !((cancelledAt(op) ?? Infinity) <= t);
  if (op.kind === 'typing') return (op.endAt === undefined || op.endAt > t) && (op.keyTimes ?? []).some((k) => k <= t && t - k < TYPING_PAUSE_MS);
  if (op.kind === 'media') return (intakeOverAt(op) ?? Infinity) > t;
  return false;
}

/** Whether the operation stayed in flight without a break from `from` to `to` (typing: no pause between keys). */
function inFlightThrough(op: PersonOp, project: string | null, from: number, to: number): boolean {
  if (!inFlight(op, project, from)) return false;
  if (op.kind !== 'typing') return (op.endAt === undefined || op.endAt >= to) && (op.kind !== 'gesture' || !((cancelledAt(op) ?? Infinity) <= to)) && (op.kind !== 'media' || (intakeOverAt(op) ?? Infinity) >= to);
  const keys = (op.keyTimes ?? []).filter((k) => k > from - TYPING_PAUSE_MS && k <= to);
  return keys.every((k, i) => i === 0 || k - keys[i - 1]! < TYPING_PAUSE_MS) && to - keys[keys.length - 1]! < TYPING_PAUSE_MS;
}

/**
 * Whether an agent's turn waited the operation out before `t`: a turn in its project ran out its
 * bound while the operation was in flight there, and it has stayed in flight since (the gate then
 * holds no agent back for it again until it ends, typing until it pauses).
 */
function waitedOut(run: Run, op: PersonOp, project: string | null, t: number): boolean {
  return run.world.gateWaits.some(
    (w) => w.kind === 'turn' && w.how === 'out' && w.project === project && w.end! <= t && begunBefore(op, w) && inFlight(op, project, w.end!) && inFlightThrough(op, project, w.end!, t),
  );
}

/** Whether the operation had begun when the wait ended (one begun in the same millisecond, after it, was not waited out). */
const begunBefore = (op: PersonOp, w: GateWait) => op.beginAt < w.end! || (op.beginAt === w.end! && op.beginSeq < (w.endSeq ?? Infinity));

/** The person's operations that hold agents at the gate in `project` at `t`. */
function holders(run: Run, project: string | null, t: number): PersonOp[] {
  return [...run.ops.values()].filter((op) => inFlight(op, project, t) && !waitedOut(run, op, project, t));
}

/** The person's 退出项目 under way at `t` (it holds agents' writes until it has closed the project). */
const leavingAt = (run: Run, t: number) => [...run.ops.values()].find((op) => op.kind === 'switch' && op.beginAt <= t && (op.endAt ?? Infinity) > t);

/**
 * When the gate should let a wait go: once nothing holds it (nothing of the person's in flight that
 * an earlier turn has not waited out), else at its bound; a turn's bound counts from when another
 * agent's change being stored as it came has been stored, and it is then held on while 退出项目
 * stores the project or another agent's change is being stored. What begins while it waits is
 * waited for with the rest.
 */
function dueEnd(run: Run, wait: GateWait): number {
  const holds = wait.kind === 'turn' ? run.world.gateHolds : [];
  const start = heldUntil(holds, wait.begin);
  const out = start + wait.limit;
  const ops = [...run.ops.values()].filter((op) => op.origin === wait.project);
  const moments = new Set<number>([start]);
  for (const op of ops) {
    for (const t of [op.beginAt, op.endAt, cancelledAt(op), op.kind === 'media' ? intakeOverAt(op) : undefined, ...(op.keyTimes ?? []).flatMap((k) => [k, k + TYPING_PAUSE_MS])]) {
      if (t !== undefined && t > start && t < out) moments.add(t);
    }
  }
  for (const w of run.world.gateWaits) if (w.how === 'out' && w.end! > start && w.end! < out) moments.add(w.end!);
  // Within its bound a turn waits for 退出项目 storing the project as for the person's operations.
  const turn = wait.kind === 'turn';
  if (turn) for (const op of run.ops.values()) if (op.kind === 'switch' && op.endAt !== undefined && op.endAt > start && op.endAt < out) moments.add(op.endAt);
  const clear = [...moments].sort((a, b) => a - b).find((t) => holders(run, wait.project, t).length === 0 && !(turn && leavingAt(run, t)));
  let end = clear ?? out;
  if (wait.kind !== 'turn') return end;
  for (let before = NaN; before !== end; ) {
    before = end;
    const leaving = leavingAt(run, end);
    if (leaving) end = Math.max(end, leaving.endAt ?? Infinity);
    end = heldUntil(holds, end);
  }
  return end;
}

const judgedWaits = new WeakSet<GateWait>();

/** A clip from past its medium's end, answered with nothing placed because its project lacks the medium. */
function skippedForMissingMedium(run: Run, call: AgentCall): boolean {
  const answer = run.world.answers.get(call.id);
  return call.act.call === 'bad-write' && answer?.ok === true && (answer.value as { missingMediaIds?: string[] } | null)?.missingMediaIds?.includes('am') === true;
}
const judgedLines = new WeakSet<AgentCall>();

/**
 * (i) Each agent's wait at the gate, once over: it ends when nothing holds it any more, or at its
 * bound (10 s, or less when its caller wants the answer sooner), never later, and never past its
 * caller's limit; a wait held only by what an earlier call waited out is held again, which it must
 * not be. And in the line of writes a call starts once the writes ahead of it as it was taken are
 * answered.
 */
export function judgeGateWaits(run: Run, final: boolean): void {
  for (const wait of run.world.gateWaits) {
    if (wait.end === undefined || judgedWaits.has(wait) || wait.how === 'refused' || wait.person || !wait.call) continue;
    const call = run.calls.find((c) => c.id === wait.call);
    // A call the page must refuse is judged by its answer: one that was not refused waited as any call does.
    if (call && REFUSED_CALLS.has(call.act.call) && !run.world.answers.has(call.id) && !final) continue;
    judgedWaits.add(wait);
    if (!call) continue;
    const waited = wait.end - wait.begin;
    const kind = wait.kind === 'turn' ? 'turn' : 'switch';
    if (waited > 0) run.log.push(`  ⌛ ${call.id}'s ${kind} waited at the gate ${waited} ms (from ${wait.begin} ms, bound ${wait.limit} ms, ${wait.how})`);
    // A call whose refusal needs no change of the project (its arguments, the media's facts) is refused at once: its wait can change nothing.
    // A clip naming a medium its project lacks is not refused but skipped in its turn (the medium
    // could come back meanwhile, by the person's undo): it waits as any write does.
    if (REFUSED_CALLS.has(call.act.call) && waited > SLACK_MS && !skippedForMissingMedium(run, call)) {
      violate(run, 'i', `waited-to-refuse:${call.act.call}`, `${what(call)}, which the page must refuse whatever the person does, waited at the gate ${waited} ms before it was refused`);
      continue;
    }
    // Waiting past the limit: still held once the caller had stopped waiting (a wait that begins after it and lets the call go at once holds nothing).
    if (wait.end > dueOf(call) + SLACK_MS && waited > SLACK_MS) {
      violate(run, 'i', `past-caller:${call.act.call}`, `${what(call)}: its ${kind} waited at the gate from ${wait.begin} to ${wait.end} ms, past ${dueOf(call)} ms, when its caller stops waiting`);
      continue;
    }
    const due = dueEnd(run, wait);
    if (wait.end <= due + SLACK_MS) continue;
    const atBegin = [...run.ops.values()].filter((op) => inFlight(op, wait.project, wait.begin));
    const again = atBegin.length > 0 && atBegin.every((op) => waitedOut(run, op, wait.project, wait.begin));
    violate(
      run,
      'i',
      `${again ? 'held-again' : 'held'}:${call.act.call}`,
      `${what(call)}: its ${kind} waited at the gate ${waited} ms (from ${wait.begin} ms, bound ${wait.limit} ms), until ${wait.end} ms, though nothing held it past ${due} ms` +
        (again ? ` (what was in flight as it began, ${atBegin.map((op) => `op ${op.op}`).join(', ')}, an earlier call had waited out)` : ''),
    );
  }
  // The line of writes: a call starts once every write taken before it has been answered.
  for (const [i, call] of run.calls.entries()) {
    const started = run.world.arrivals.get(call.id)?.at;
    if (started === undefined || judgedLines.has(call)) continue;
    judgedLines.add(call);
    const ahead = run.calls.slice(0, i).map((c) => run.world.answers.get(c.id)?.at ?? Infinity);
    const free = Math.max(call.at, ...ahead);
    if (started > free + SLACK_MS) violate(run, 'i', `line:${call.act.call}`, `${what(call)} started at ${started} ms, though the last write ahead of it was answered by ${free} ms`);
  }
  if (final) for (const wait of run.world.gateWaits) if (wait.end === undefined && !wait.person && wait.call) violate(run, 'i', 'unended', `the gate never let ${wait.call}'s wait from ${wait.begin} ms go`);
}

/**
 * (k) What a call was acknowledged for is in the store as it is answered: its change, read from the
 * store at the answer, is what a fresh start would read (the rough cut and the review, whose cut
 * nobody foretells, are judged after a fresh start only).
 */
export async function checkAcknowledgedStored(run: Run): Promise<void> {
  for (const [id, reading] of [...run.atAnswer]) {
    run.atAnswer.delete(id);
    const call = run.calls.find((c) => c.id === id);
    const answer = run.world.answers.get(id);
    if (!call || !answer) continue;
    let stored: Awaited<typeof reading>;
    try {
      stored = await reading;
    } catch (error) {
      violate(run, 'k', `answered-unreadable:${call.act.call}`, `${what(call)} was acknowledged, and the store could not be read then: ${String(error)}`);
      continue;
    }
    // What each landing of the call changed, but for what a later landing before the answer changed again.
    const later = (e: Expectation) => run.model.landedSince(e).filter((x) => x.landed!.at <= answer.at);
    // A cut the planner lays (and its review may lay again) is judged after a fresh start only.
    // A change the person's undo, held until its store had answered, took back right after it (stored by 退出项目's last save before the answer was read) was stored as acknowledged.
    const missing = call.expectations.filter((e) => e.landed && e.change && !e.follows && !run.model.heldUndone.has(e) && e.landed.at <= answer.at && !changeHeld(e.change, stored.get(e.landed.project) ?? EMPTY_VIEW, later(e)));
    if (missing.length > 0) {
      const held = stored.get(missing[0]!.landed!.project);
      // The person's undo or redo between the change and its answer (not held until it was stored) is told apart.
      const between = run.model.undos.some((t) => t >= missing[0]!.landed!.at && t <= answer.at) ? ':undone-before-stored' : '';
      violate(
        run,
        'k',
        `answered-unstored:${call.act.call}${between}`,
        `${what(call)} was acknowledged at ${answer.at} ms, but the store did not hold ${missing.map((e) => e.label).join(', ')} then (what a fresh start would read: ${held ? `clips ${held.extras.map((e) => e.label).join(', ') || 'none'}` : `no record of it among ${stored.size}`})`,
      );
    }
  }
}

const EMPTY_VIEW: ProjectView = { id: '', name: '', canvas: null, base: {}, extras: [], media: [], orphans: [], overlaps: [] };

/**
 * Whether a stored copy holds a landing's change: each clip and medium it added and each field it
 * set, unless a later landing (`since`) took that clip or medium out or set that field again.
 */
function changeHeld(change: Change, stored: ProjectView, since: Expectation[]): boolean {
  const again = since.map((x) => x.change).filter((c): c is Change => c !== undefined);
  const clips = change.added.filter((l) => !again.some((c) => c.removed.some((r) => r.label === l)));
  const media = change.mediaAdded.filter((m) => !again.some((c) => c.mediaRemoved.includes(m)));
  const fields = change.base.filter((f) => !f.whole && !again.some((c) => c.base.some((g) => g.id === f.id && g.key === f.key)));
  return (
    clips.every((l) => stored.extras.some((e) => e.label === l)) &&
    media.every((m) => stored.media.includes(m)) &&
    fields.every((f) => JSON.stringify((stored.base[f.id] as Record<string, unknown> | undefined)?.[f.key]) === JSON.stringify(f.to))
  );
}

/**
 * (f) A refused call's change never shows again, in the editor or the store: not kept after its
 * refusal (answered "not saved" and left on screen, saved later) and not landing later (the page's
 * work going on past the engine's limit).
 */
export async function checkRefusedUnseen(run: Run): Promise<void> {
  const watched = run.refused.filter((r) => !r.seen);
  if (watched.length === 0) return;
  const live = liveView(run.world.editor);
  const stored = await storedViews();
  // The person's files the store is still writing and will refuse show until it answers (judged by
  // the comparison): a change taken as shown (a rough cut's) may count their clips as its own.
  const storing = refusedInStore(run);
  const settled = (view: ProjectView): ProjectView =>
    storing.size === 0 ? view : { ...view, extras: view.extras.filter((e) => !storing.has(e.label.slice(0, e.label.indexOf('@')))), media: view.media.filter((m) => !storing.has(m)) };
  // A timeline an agent's call under way is laying (the rough cut, taken as shown and followed) is
  // judged once that call is answered, as the comparison judges it: its cut may hold the same clips.
  const judged = (view: ProjectView) => !run.model.following.has(view.id);
  const shownLive = live && judged(live) ? settled(live) : null;
  const views = [...(shownLive ? [shownLive] : []), ...[...stored.values()].filter(judged).map(settled)];
  for (const r of watched) {
    const shown = r.sights.filter((s) => views.some((v) => s.sees(v)));
    if (shown.length === 0) continue;
    r.seen = true;
    const answer = run.world.answers.get(r.call.id)!;
    const where = views.find((v) => shown[0]!.sees(v))!;
    const late = r.call.answeredAt !== run.step;
    // Brought back by the person's undo or redo after the refusal: the take-back left a step of it.
    const undone = late && run.model.undos.some((t) => t >= answer.at);
    violate(
      run,
      'f',
      `${undone ? 'undo-brings-back' : late ? 'late' : 'kept'}:${r.call.act.call}`,
      `${what(r.call)} was refused at ${answer.at} ms (${String((answer.value as Error)?.message ?? answer.value).slice(0, 120)}), yet ${shown.map((s) => s.label).join(', ')} ${late ? 'showed later' : 'stayed'} in ${run.model.names(where.id)}${where === shownLive ? '' : "'s stored copy"}`,
    );
  }
}

/** The words a notice names each field by. */
const FIELD_WORDS = { name: /名称|项目名/, content: /内容|文字/, fontSize: /字号/, color: /颜色/ } as const;

/** Whether a notice since the operation began names its field and the text (the start of it, when long). */
function namedByNotice(op: PersonOp, text: string): string | undefined {
  const shown = text.trim().slice(0, 8);
  return notices.list().find((n) => n.step >= op.begin && FIELD_WORDS[op.field!].test(n.text) && (shown === '' || n.text.includes(shown)))?.text;
}

/**
 * (j) A field the person was typing into that closed under them (a switch, their own 退出项目
 * click excepted: that leaves the field as Tab does): a whole value of what had reached it is
 * committed in its project as typed, or a notice names the field and the value; what is not whole
 * is committed nowhere and a notice names the field and what was dropped. A field the person ended
 * themselves is judged as before (a).
 */
export function judgeTyping(run: Run, op: PersonOp): void {
  if (op.closedAt === undefined) {
    // A steady text the person ended is whole as it stands: it must land as typed by then.
    if (op.steady) {
      const value = committedValue(op.field!, op.typed ?? '', op.before);
      op.required = !op.escaped && (op.typed ?? '') !== '' && value !== undefined && value !== op.before;
    }
    return judge(run, op);
  }
  op.judged = true;
  const field = op.field!;
  const typed = op.closedTyped ?? '';
  const whole = wholeValue(field, typed, op.before);
  const landed = op.expected.filter((e) => e.landed);
  for (const e of op.expected) if (!e.landed) run.model.drop(e);
  // The title an agent's write took away closes its fields as a switch does.
  const gone = field !== 'name' && !run.model.states.get(op.origin)?.base.title ? ':element-removed' : '';
  const subject = `${field === 'name' ? 'name' : `title.${field}`}${gone}`;
  if (typed === '') return;
  if (whole === undefined) {
    if (!namedByNotice(op, typed)) violate(run, 'j', `${subject}:dropped-untold`, `op ${op.op} typed "${typed}" into ${field} (not a whole value) when the field closed at ${op.closedAt} ms, and no notice named the field and what was dropped`);
    return;
  }
  if (whole === op.before || landed.length > 0) return;
  if (namedByNotice(op, typed)) return;
  violate(
    run,
    'j',
    subject,
    `op ${op.op}'s ${field}, "${typed.length > 24 ? `${typed.slice(0, 12)}…(${typed.length} chars)` : typed}" as it stood when the field closed at ${op.closedAt} ms, is not in ${run.model.names(op.origin)}, and no notice named it`,
  );
}

/**
 * (k) After a fresh start over the same stores, every project reads as the model says it was left:
 * nothing acknowledged is missing (media whose bytes the disk never kept included).
 */
export async function judgeRestart(run: Run): Promise<void> {
  await run.world.closeEditor();
  const read = await run.world.freshStart([...run.model.states.keys()]);
  for (const [id, state] of run.model.states) {
    const view = read.get(id);
    if (!view || view instanceof Error) {
      violate(run, 'k', 'restart:open', `${run.model.names(id)} does not open after a fresh start: ${String(view?.message ?? 'not read')}`);
      continue;
    }
    const before = run.violations.length;
    compare(run, 'after a fresh start', state, view, true);
    for (const o of view.orphans) violate(run, 'c', 'orphan', `after a fresh start, ${run.model.names(id)} holds ${o}, whose medium it does not hold`);
    for (const v of run.violations.slice(before)) Object.assign(v, { inv: 'k', key: `k:restart:${v.key.slice(v.key.indexOf(':') + 1)}` });
  }
}


/**
 * A rename whose store failed is taken back and the person told ("重命名项目失败"): the name the
 * project had as the rename landed is what it should hold again (not the one at the click, which a
 * refusal of an earlier rename may have taken back since). Only then: a name gone back untold is still (a)'s.
 */
export function acceptRefusedRenames(run: Run): void {
  for (const op of run.ops.values()) {
    if (op.kind !== 'typing' || op.field !== 'name' || op.renameRefused || !op.expected.some((e) => e.landed)) continue;
    const state = run.model.states.get(op.origin);
    const back = op.nameReplaced ?? String(op.before);
    if (!state || state.name === back) continue;
    // Its own refusal: a store's (not the name rule's, which refuses a name before it lands), told once it
    // landed and before another rename landed (that one's refusal is its own).
    const landedAt = (o: PersonOp) => Math.max(...o.expected.filter((e) => e.landed).map((e) => e.landed!.at));
    const at = landedAt(op);
    const others = [...run.ops.values()].filter((o) => o !== op && o.kind === 'typing' && o.field === 'name' && o.expected.some((e) => e.landed) && landedAt(o) > at);
    const own = (n: { at: number; text: string }) => n.at >= at && /重命名项目失败/.test(n.text) && !/项目名称/.test(n.text) && !others.some((o) => landedAt(o) <= n.at);
    if (!notices.list().some(own)) continue;
    op.renameRefused = true;
    run.model.renamed(op.origin, back);
  }
}

const judgedExits = new WeakSet<PersonOp>();

/**
 * The person's 退出项目 whose last save met a failing store: it keeps the project open (and says
 * why), or the store holds what the project held; closing it with the edit unstored loses the edit.
 */
export async function judgeExits(run: Run): Promise<void> {
  const exits = [...run.ops.values()].filter((op) => op.kind === 'switch' && op.endAt !== undefined && !judgedExits.has(op));
  const left = run.model.left.slice(judgedLeft.get(run) ?? 0);
  if (exits.length === 0 && left.length === 0) return;
  judgedLeft.set(run, run.model.left.length);
  const stored = await storedViews();
  const lost = (project: string, from: number, to: number) => {
    if (run.model.openId === project || !recordStore.windows.some((w) => w.from <= to && w.to >= from)) return false;
    const state = run.model.states.get(project);
    const view = stored.get(project);
    return !!state && !!view && digest(view) !== digest(state);
  };
  for (const op of exits) {
    judgedExits.add(op);
    if (lost(op.origin, op.beginAt, op.endAt!)) violate(run, 'a', 'exit-unsaved', `the person's 退出项目 (op ${op.op}) closed ${run.model.names(op.origin)} though its last save met a failing store: the store does not hold what it held`);
  }
  // A switch (an agent's, or the person's open on the projects page) leaves a project only once its last save is stored.
  for (const { project, at } of left) {
    if (exits.some((op) => op.origin === project)) continue;
    if (lost(project, at - SWITCH_SAVE_MS, at)) violate(run, 'a', 'switch-unsaved', `${run.model.names(project)} was left by a switch at ${at} ms though its last save met a failing store: the store does not hold what it held`);
  }
}

/** How long before a switch its last save of the project it leaves may run (its wait at the gate, then the save). */
const SWITCH_SAVE_MS = 15_000;
const judgedLeft = new WeakMap<Run, number>();
