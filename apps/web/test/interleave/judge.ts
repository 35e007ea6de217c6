// Judging the person's operations once they end, and every agent's change as it lands, against
// the gate's promises: what the person released within the gate's bound lands (no notice excuses
// it); what was lost past the bound or to a switch is excused only by a notice that names that
// operation; a call the page refused ends nothing; a switch keeps only whole values, typed
// before a pause; and no agent's change lands under an operation of the person's in flight before
// the call has waited out its bound.
import { answerBy } from '@/editor/ai-editing/automation/call-scheduler';
import { TYPING_PAUSE_MS } from '@/editor/core/interaction';
import { AGENT_WAIT_BOUND_MS, STORAGE_CODES } from './agent';
import { STILL_TYPING_MS } from './fields';
import { intakeOverAt } from './intake';
import type { Expectation } from './model';
import { notices } from './notices';
import { noticeSince, REFUSED_CALLS, violate, type AgentCall, type PersonOp, type Run } from './run';
import { heldUntil } from './world';

/**
 * What else happened while the operation was under way that could have ended it: a project switch,
 * an agent's change or media the person brought in landing (a gesture's only), or else a call the
 * page refused (which must change nothing).
 */
function causeOf(run: Run, op: PersonOp): { cause: string; refused?: AgentCall } {
  const end = op.end ?? { switches: run.model.switches, landings: run.model.landings };
  // A switch under way while the operation was (an agent's, or the person's own 退出项目, which may still be storing the project) ends it, though it ends after it.
  if (end.switches !== op.switches || (run.model.switches !== op.switches && (switchesUnderWay(run, op).length > 0 || personLeftDuring(run, op)))) return { cause: 'switch' };
  // A switch whose wait at the gate ran out while a gesture was held cancels it, whether or not it then switches (its last save may be refused).
  if (op.kind === 'gesture' && run.world.gateWaits.some((w) => w.kind === 'switch' && w.how === 'out' && w.end! >= op.beginAt && w.end! <= (op.endAt ?? Infinity))) return { cause: 'switch' };
  const within = (e: Expectation | null | undefined) => e?.landed != null && e.landed.seq > op.landings && e.landed.seq <= end.landings;
  if (op.kind === 'gesture' && run.calls.some((c) => c.expectations.some(within))) return { cause: 'agent' };
  if (op.kind === 'gesture' && [...run.ops.values()].some((o) => o !== op && o.kind === 'media' && o.expected.some(within))) return { cause: 'intake' };
  const refused = run.calls.find((c) => REFUSED_CALLS.has(c.act.call) && c.step <= (op.ended ?? run.step) && (c.answeredAt ?? Infinity) >= op.begin);
  return refused ? { cause: '', refused } : { cause: '' };
}

/** When a call was answered (virtual ms); Infinity while it is not. */
const answeredAt = (run: Run, call: AgentCall) => run.world.answers.get(call.id)?.at ?? Infinity;

/** Agents' opens and creates whose method was under way at some time while the operation was (the field or gesture may close under them). */
const switchesUnderWay = (run: Run, op: PersonOp) =>
  run.calls.filter((c) => SWITCHES.has(c.method) && (startedAt(run, c) ?? Infinity) <= (op.endAt ?? run.world.clock.now()) && answeredAt(run, c) >= op.beginAt && run.world.arrivals.has(c.id));
const SWITCHES = new Set(['openProject', 'createProject']);

/**
 * Whether an agent's switch had passed the gate when the operation began: its method had started,
 * not yet answered, and either nothing of the person's was in flight in that project as it started
 * (it passed at once) or it had waited its bound by then. Media that begin coming in then are cut.
 */
function switchPastGateAtBegin(run: Run, op: PersonOp): boolean {
  return switchesUnderWay(run, op).some((c) => {
    const s = startedAt(run, c);
    if (s > op.beginAt || answeredAt(run, c) < op.beginAt) return false;
    const held = [...run.ops.values()].some((o) => o !== op && inFlightAt(run, o, op.origin, s, Infinity, false));
    return !held || op.beginAt - s >= AGENT_WAIT_BOUND_MS;
  });
}

/** Whether the operation began while a switch (an agent's, or the person's 退出项目) was past the gate. */
const cutAtBegin = (run: Run, op: PersonOp) =>
  switchPastGateAtBegin(run, op) || [...run.ops.values()].some((o) => o.kind === 'switch' && o.begin < op.begin && (o.endAt ?? Infinity) >= op.beginAt);

/** The agents' calls that could have been waiting for the operation: taken before it ended and not answered before it began. */
const callsDuring = (run: Run, op: PersonOp) => run.calls.filter((c) => c.step <= (op.ended ?? run.step) && (c.answeredAt ?? Infinity) >= op.begin && !REFUSED_CALLS.has(c.act.call));

/** When the operation was over for the gate: a gesture or typing at its end, media once their last file was read and stored. */
const overAt = (run: Run, op: PersonOp) => (op.kind === 'media' ? intakeOverAt(op) : op.endAt) ?? run.world.clock.now();

/** The longest any such call can have waited at the gate by the end of the operation (from when it was taken: no wait began earlier). */
function longestWait(run: Run, op: PersonOp): number {
  const end = overAt(run, op);
  return Math.max(0, ...callsDuring(run, op).map((c) => end - c.at));
}

/** Whether the person's own 退出项目 began while the operation was under way. */
const personLeftDuring = (run: Run, op: PersonOp) => [...run.ops.values()].some((o) => o.kind === 'switch' && o.beginAt <= (op.endAt ?? run.world.clock.now()) && (o.endAt ?? Infinity) >= op.beginAt && o.begin <= (op.ended ?? run.step));

/**
 * Whether the person's own 退出项目 cut the operation rightly: it was under way before the operation
 * began (media that begin coming in while a switch leaves the project are not taken in), or the
 * operation was still not over a bound after it began.
 */
const personLeftPastBound = (run: Run, op: PersonOp) =>
  [...run.ops.values()].some(
    (o) => o.kind === 'switch' && (o.endAt ?? Infinity) >= op.beginAt && (o.begin < op.begin || overAt(run, op) - o.beginAt >= AGENT_WAIT_BOUND_MS),
  );

/**
 * Whether the person's own 退出项目 ended the gesture at its gate: the gesture was held when the
 * leaving's wait for it ran out (the bound from when the person chose 退出项目), so the leaving
 * cancelled it, as any switch cancels a gesture it waited out.
 */
const personLeftOverGesture = (run: Run, op: PersonOp) =>
  op.kind === 'gesture' &&
  [...run.ops.values()].some((o) => {
    if (o.kind !== 'switch' || o.begin > (op.ended ?? run.step)) return false;
    const out = o.beginAt + AGENT_WAIT_BOUND_MS;
    return op.beginAt <= out && overAt(run, op) >= out && (o.endAt ?? Infinity) >= out;
  });

const DURING: Record<string, string> = { switch: ', cut by a project switch,', agent: ", an agent's change landing meanwhile,", intake: ', media the person brought in landing meanwhile,' };

/** An operation that ended must have landed where it began, or (lost past the bound or to a switch) the person must have been told of it. */
export function judge(run: Run, op: PersonOp): void {
  op.judged = true;
  const missing = op.expected.filter((e) => !e.landed);
  for (const e of missing) run.model.drop(e);
  const what = missing.map((e) => e.label).join(', ');
  if (op.kind === 'media') {
    if ((op.failing ?? []).length > 0 && !noticeSince(op.begin, op)) violate(run, 'a', 'intake-failure', `op ${op.op}'s ${op.failing!.join(', ')} could not be taken in and no notice named them`);
    if (missing.length > 0 && missing.length < op.expected.length && run.model.switches === op.switches) {
      return violate(run, 'a', 'intake', `only part of op ${op.op}'s files landed in ${run.model.names(op.origin)}: missing ${what}`);
    }
  }
  if (missing.length === 0 || (op.kind === 'typing' && !op.required)) return;
  const { cause, refused } = causeOf(run, op);
  const subject = `${op.kind === 'gesture' ? op.gesture! : op.kind === 'typing' ? op.field! : op.kind === 'media' ? 'intake' : 'switch'}${cause ? `:${cause}` : ''}`;
  // The person's own 退出项目 closes the page in front of them: what they were typing or dragging goes with it, told or not.
  if ((op.kind === 'typing' || op.kind === 'gesture') && cause === 'switch' && personLeftDuring(run, op)) return;
  if (personLeftOverGesture(run, op)) return;
  // A call the page refused may not end what the person has in hand, told or not.
  if (refused) return violate(run, 'f', refused.act.call, `the refused ${refused.act.call} (${refused.id}) ended the person's ${subject} (op ${op.op}): ${what} is not in ${run.model.names(op.origin)}`);
  // Only a switch, or an agent's change past the gate's bound, may end an operation; released within the bound it must land.
  // Media a switch cut are excused only once it waited out its bound for them (an agent's switch and the person's 退出项目 alike).
  const waited = longestWait(run, op);
  const mediaCut = op.kind === 'media' && cause === 'switch';
  const excusable =
    (cause === 'switch' && !mediaCut) ||
    ((op.kind === 'gesture' || mediaCut) && waited >= AGENT_WAIT_BOUND_MS) ||
    (mediaCut && (personLeftPastBound(run, op) || switchPastGateAtBegin(run, op)));
  if (!excusable) {
    const since = waited > 0 ? ` (the longest an agent's call can have waited for it: ${waited} ms)` : '';
    return violate(run, 'a', subject, `${what} is not in ${run.model.names(op.origin)}${DURING[cause] ?? ''} though the person ended it within the gate's bound${since}`);
  }
  // A switch that closed the field with nothing typed in it, or keeping what was typed, dropped nothing: its own notice tells enough.
  const droppedNothing = op.kind === 'typing' && cause === 'switch' && (op.typed === '' || op.partial !== undefined);
  if (noticeSince(op.begin, op, { bare: droppedNothing })) return;
  violate(run, 'a', subject, `${what} is not in ${run.model.names(op.origin)}${DURING[cause] ?? ''} and no notice named it`);
}

/**
 * What a switch kept of a field the person had not finished: a whole value only (the field's own
 * rule), and only once the person had paused, or once the agent had waited out its bound (the
 * switch itself, or an earlier call that waited the typing out while keys kept coming). Judged
 * when the calls under way as it was kept have been answered (an open of the open project is seen
 * only then).
 */
export function judgePartial(run: Run, op: PersonOp): void {
  const partial = op.partial!;
  if (partial.during.some((c) => c.answeredAt === undefined)) return;
  partial.judged = true;
  const subject = op.field === 'name' ? 'name' : `title.${op.field}`;
  const kept = `"${partial.typed}", part of what op ${op.op} typed ("${run.finals.get(op.op)}"), was kept in ${run.model.names(op.origin)}`;
  // In the wide world a switch refused at its last save (a storage code) had closed the fields, committing what they held.
  const closing = (c: (typeof partial.during)[number]) => {
    const answer = run.world.answers.get(c.id);
    return answer?.ok === true || (run.wide && STORAGE_CODES.has(String((answer?.value as { code?: unknown } | null)?.code ?? '')));
  };
  const switches = partial.during.filter((c) => c.act.call !== 'open-missing' && closing(c));
  // The person's own 退出项目 waits at the gate as an agent's switch does.
  const left = [...run.ops.values()].filter((o) => o.kind === 'switch' && o.beginAt <= partial.at && (o.endAt ?? Infinity) >= partial.at);
  if (run.model.switches === partial.switches && switches.length === 0 && left.length === 0) {
    const refused = partial.during.find((c) => REFUSED_CALLS.has(c.act.call));
    return violate(run, refused ? 'f' : 'e', refused ? refused.act.call : subject, `${kept} ${refused ? `by the refused ${refused.act.call} (${refused.id})` : 'with no switch'}`);
  }
  const waitedOut =
    switches.some((c) => partial.at - c.at >= AGENT_WAIT_BOUND_MS) ||
    left.some((o) => partial.at - o.beginAt >= AGENT_WAIT_BOUND_MS) ||
    waitedOutBefore(run, op, op.origin, partial.at, partial.seq);
  // In the wide world a switch commits a whole value as typed, paused or not.
  if (partial.sinceKey < STILL_TYPING_MS && !waitedOut && !run.wide) violate(run, 'e', subject, `${kept} ${partial.sinceKey} ms after the last key, while keys were still arriving`);
}

/** When a gesture was cancelled for the person (the notice that says so), if it was. */
const cancelledAt = (op: PersonOp) => notices.list().find((n) => n.at >= op.beginAt && /拖动已取消/.test(n.text))?.at;

/**
 * Whether the operation was in flight in `project` when a change landed there at `at` (virtual ms),
 * `seq` among the landings: a gesture held and not cancelled, keys still coming into a field, media
 * still being read; and no switch since it began has taken its project away.
 */
function inFlightAt(run: Run, op: PersonOp, project: string, at: number, seq: number, cutCounts = true): boolean {
  if (op.origin !== project || op.beginAt >= at) return false;
  // The switches seen since it began (not one it began just after, whose landing it already counted).
  if (run.model.switchSeqs.slice(op.switches).some((s) => s < seq)) return false;
  if (op.kind === 'gesture') return (op.endAt === undefined || op.endAt > at) && !((cancelledAt(op) ?? Infinity) <= at);
  if (op.kind === 'typing') return (op.endAt === undefined || op.endAt > at) && (op.keyTimes ?? []).some((t) => t < at && at - t < TYPING_PAUSE_MS);
  // Media coming in, until their last file is read and its bytes stored; media begun while a switch was past the gate are cut at once, and hold nobody.
  if (op.kind === 'media') return (intakeOverAt(op) ?? Infinity) > at && !(cutCounts && cutAtBegin(run, op));
  return false;
}

/** When a call's caller stops waiting, less the page's margin (virtual ms): no wait at the gate goes past it. */
function dueOf(call: AgentCall): number {
  const offset = answerBy(call.method, 0);
  return offset === null ? Infinity : call.at + offset;
}

/** When the call's method started: no wait at the gate began earlier. */
const startedAt = (run: Run, call: AgentCall) => run.world.arrivals.get(call.id)?.at ?? call.at;

/** Whether a change of the call landing at `at` came past its bound: waited out, or its caller's wait ran out. */
const pastBound = (run: Run, call: AgentCall, at: number) => at - startedAt(run, call) >= AGENT_WAIT_BOUND_MS || at >= dueOf(call);

/** Whether keys kept coming into the field from `from` to `to`, never pausing (a pause ends typing, and what was waited out with it). */
function typedThrough(op: PersonOp, from: number, to: number): boolean {
  const keys = (op.keyTimes ?? []).filter((t) => t > from - TYPING_PAUSE_MS && t < to);
  return keys.length > 0 && keys.every((t, i) => i === 0 || t - keys[i - 1]! < TYPING_PAUSE_MS);
}

/**
 * Whether an agent's call had already waited out the operation before `at`: a change landed past its
 * bound in that project while the operation was in flight there (and typing has not paused since).
 * What a call waited out once holds no later call back.
 */
function waitedOutBefore(run: Run, op: PersonOp, project: string, at: number, seq: number): boolean {
  return waitedOutUnlanded(run, op, project, at, seq) || run.calls.some((call) =>
    call.expectations.some((e) => {
      const l = e.landed;
      if (!l || l.project !== project || l.seq >= seq || !pastBound(run, call, l.at)) return false;
      if (!inFlightAt(run, op, project, l.at, l.seq)) return false;
      return op.kind !== 'typing' || typedThrough(op, l.at, at);
    }),
  );
}

/**
 * Whether operations of the person's in `project` held agents at the gate all along from a call's
 * start at `from` (taken at step `step`) to `to`: one was in flight as it started (one begun in that
 * very ms at an earlier step was registered before it), and whenever one stopped being in flight in
 * between, another still was. What begins while a call waits is waited out with the rest.
 */
function heldThrough(run: Run, project: string, from: number, step: number, to: number, seq: number): boolean {
  const ops = [...run.ops.values()];
  if (!ops.some((o) => inFlightAt(run, o, project, from, seq) || (o.origin === project && o.beginAt === from && o.begin < step && inFlightAt(run, o, project, from + 1, seq)))) return false;
  const ends = ops.flatMap((o) => [o.endAt, cancelledAt(o), o.kind === 'media' ? intakeOverAt(o) : undefined, ...(o.keyTimes ?? []).map((t) => t + TYPING_PAUSE_MS)]);
  return ends.every((t) => t === undefined || t <= from || t >= to || ops.some((o) => inFlightAt(run, o, project, t, seq)));
}

/**
 * Whether a call that started in `project` while the person's operations held it at the gate, and
 * was held until its bound (or its caller's wait) ran out before `at`, was still unanswered then,
 * the operation in flight: it waited the operation out, whether or not anything of it landed after
 * (a call refused once past the gate has waited out all the same). A road of several steps comes
 * to the gate again for each: each of its turns (the wide world records them) is such a start, its
 * bound counted from when another agent's change being stored as it came had been stored.
 */
function waitedOutUnlanded(run: Run, op: PersonOp, project: string, at: number, seq: number): boolean {
  return run.calls.some((call) => {
    const arrival = run.world.arrivals.get(call.id);
    if (!arrival || arrival.openId !== project || REFUSED_CALLS.has(call.act.call)) return false;
    const turns = run.world.gateWaits.filter((w) => w.kind === 'turn' && w.call === call.id && w.project === project).map((w) => heldUntil(run.world.gateHolds, w.begin));
    return [arrival.at, ...turns].some((from) => {
      const out = Math.min(from + AGENT_WAIT_BOUND_MS, dueOf(call));
      // In the very ms its bound ran out, only once the call was answered does a change land after it (writes run one at a time).
      const before = out < at || (out === at && answeredAt(run, call) <= at);
      if (!before || answeredAt(run, call) < out || !inFlightAt(run, op, project, out, seq) || !heldThrough(run, project, from, call.step, out, seq)) return false;
      return op.kind !== 'typing' || typedThrough(op, out, at);
    });
  });
}

/**
 * No agent's change lands in a project while an operation of the person's is in flight there,
 * until the call has waited out the gate's bound (counted, at the least, from when its method started:
 * no wait at the gate began earlier), or its caller's wait ran out, or an earlier call waited the
 * operation out. A gesture an agent's change cancelled is in flight no more.
 */
const judgedLandings = new WeakSet<Expectation>();

export function judgeLandings(run: Run): void {
  for (const call of run.calls) {
    for (const e of call.expectations) {
      if (!e.landed || judgedLandings.has(e)) continue;
      judgedLandings.add(e);
      const { project, at, seq } = e.landed;
      run.log.push(`  ↳ ${e.label} (${call.id}) landed in ${run.model.names(project)} at ${at} ms`);
      if (pastBound(run, call, at)) continue;
      for (const op of run.ops.values()) {
        if (!inFlightAt(run, op, project, at, seq) || waitedOutBefore(run, op, project, at, seq)) continue;
        const doing = op.kind === 'gesture' ? `${op.gesture} of ${op.target}` : op.kind === 'media' ? 'media coming in' : `typing into ${op.field}`;
        violate(run, 'g', call.act.call, `${call.act.call} (${call.id}): ${e.label} landed at ${at} ms while the person's ${doing} (op ${op.op}, from ${op.beginAt} ms) was in flight, ${at - startedAt(run, call)} ms into its wait`);
      }
    }
  }
}
