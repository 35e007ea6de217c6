// What one run keeps while it plays a schedule: the assembled editor, the model of what the
// projects should hold, the person's operations under way and the agent's calls, and what broke.
import type { Expectation, HistoryMark, Model } from './model';
import { notices } from './notices';
import type { AgentAct, FieldKind, GestureKind, MediaFile } from './schedule';
import type { World } from './world';

/**
 * (a) the person's own operations, (b) acknowledged agent writes, (c) media, (d) overlaps, (e)
 * half-typed commits, (f) refused calls, (g) no agent's change under an operation in flight before
 * the bound, (h) what is shown is what is committed once nothing is in hand; the wide world's (i)
 * every call answered within its own bound, (j) every key typed into a whole-valued field stored in
 * its project or named by a notice, (k) nothing acknowledged missing from the store, at its answer
 * and after a fresh start.
 */
export type Invariant = 'a' | 'b' | 'c' | 'd' | 'e' | 'f' | 'g' | 'h' | 'i' | 'j' | 'k';

export interface Violation {
  step: number;
  inv: Invariant;
  /** The invariant and what it is about ("e:title.color"): a shrunk schedule must break the same. */
  key: string;
  text: string;
}

export interface PersonOp {
  op: number;
  kind: 'gesture' | 'typing' | 'media' | 'switch';
  begin: number;
  /** When it began and when the person ended it (virtual ms). */
  beginAt: number;
  /** Its beginning's place among the moments the run orders (`World.order`). */
  beginSeq: number;
  endAt?: number;
  /** Let go with Escape (or the field's Escape): nothing of it is to land. */
  escaped?: boolean;
  /** The project open when it began. */
  origin: string;
  gesture?: GestureKind;
  target?: string;
  /** Where the pointer was pressed, and how far it is from there (tenths of a second; a scrub: pixels). */
  pressX?: number;
  units?: number;
  /**
   * An element drag's pointer follows its element's row: where it was pressed, and whether it is now
   * more than the 5 px a drag needs above or below that (media placed meanwhile moved the row).
   */
  pressY?: number;
  offRow?: boolean;
  /** The fields a scrub or a strip starts from, as they stood at the press. */
  pressed?: { fontSize?: unknown; volume?: unknown; color?: unknown };
  /** The pointer has gone past the 5 px a drag needs to start. */
  started?: boolean;
  /** The most the pointer may travel each way (so the edit stays clear of neighbours and limits). */
  room?: [number, number];
  /** Every value a scrub has shown (as JSON), and the element it drags along when it listens on one. */
  passed?: Set<string>;
  handle?: HTMLElement;
  field?: FieldKind;
  input?: HTMLElement;
  /** What has reached the field, and when each key did (virtual ms). */
  typed?: string;
  lastKeyAt?: number;
  keyTimes?: number[];
  /** Whether what the person types must land once they finish (a value the field takes, and a change). */
  required?: boolean;
  /** Typed steadily in the background (the wide world's long text): what lands is what was typed by then. */
  steady?: boolean;
  /** The field closed under the person (a switch), and what had reached it by then. */
  closedAt?: number;
  closedTyped?: string;
  /** A rename the store refused, taken back with the person told. */
  renameRefused?: boolean;
  /** The name a rename replaced as it landed: a refusal takes the project back to it. */
  nameReplaced?: string;
  /** Keys that came once the field had closed (they reach nothing). */
  lostKeys?: number;
  /** What the field held before it was typed into. */
  before?: unknown;
  /** A switch kept what was typed so far: what, how long after the last key, its place among the landings, and the switches seen and under way then. */
  partial?: { typed: string; at: number; seq: number; sinceKey: number; switches: number; during: AgentCall[]; judged?: boolean };
  files?: MediaFile[];
  /** Files of a paste or drop that cannot be read or stored: nothing of them may be kept, and the person is told. */
  failing?: string[];
  /** What the operation is expected to change once it ends (none: it changes nothing). */
  expected: Expectation[];
  /** How many project switches and landings there had been when it began, and when the person ended it. */
  switches: number;
  landings: number;
  end?: { switches: number; landings: number };
  ended?: number;
  judged?: boolean;
}

export interface AgentCall {
  id: string;
  act: AgentAct;
  /** Its caller (an MCP connection): 1 unless the wide world drew another. */
  caller: number;
  method: string;
  args: Record<string, unknown>;
  step: number;
  /** When it was taken (virtual ms), and the project open then. */
  at: number;
  takenIn: string | null;
  /** The caller's own switch (open, create) still in the line of writes when it was taken: the call arrives once that switch ends. */
  behind?: string;
  /** Another caller's switch still in the line then: it binds nothing of this call. */
  othersBehind?: string;
  /** What it should leave, in the order its parts land. */
  expectations: Expectation[];
  /** The project its arguments name. */
  named?: string;
  /** Where on the main track it places a clip (seconds). */
  room?: { start: number; end: number };
  /** Refused `room_taken`: the main track's elements in that room as the refusal was given (the model's), by id. */
  inTheWayAtRefusal?: string[];
  /** It carries a file the store refuses: the whole call is to be refused, nothing of it kept. */
  storeRefuses?: boolean;
  /** Switches the model had seen when it was taken. */
  switches: number;
  /** The step its answer was seen at. */
  answeredAt?: number;
  /** An open of the project that was open: acknowledged, it showed no change. */
  reopened?: boolean;
}

/** The wide world's typist: keys of a steady text coming on in the background, one every `every` ms. */
export interface Typist {
  op: PersonOp;
  keys: string[];
  every: number;
  nextAt: number;
  /** How the person ends the field once the text is typed (their end came while keys were left). */
  then?: import('./schedule').EndKey;
}

export interface Run {
  /** The wide world: more drawn from each seed, and the invariants (i) to (k). */
  wide: boolean;
  world: World;
  model: Model;
  step: number;
  ops: Map<number, PersonOp>;
  /** All that each typing operation's type steps will type. */
  finals: Map<number, string>;
  /** The gesture whose button is held, the field the person is typing into. */
  held: PersonOp | null;
  typing: PersonOp | null;
  /** A field the steady typist ended while an agent's change was being stored: its commit waits for that store. */
  endHeld: PersonOp | null;
  calls: AgentCall[];
  violations: Violation[];
  log: string[];
  /** Bytes each medium's file holds, by the name it is stored under (what the store must hold of it). */
  bytes: Map<string, number>;
  /** The person's 退出项目 under way (the projects page shows once it has ended). */
  leaving: Promise<void> | null;
  /** The steady typist at work, if any. */
  typist: Typist | null;
  /** What the store held as each acknowledged call was answered (read then; checked at the step's end). */
  atAnswer: Map<string, Promise<Map<string, import('./view').ProjectView>>>;
  /** Refused calls whose change must never show again (its raw sight of it). */
  refused: Array<{ call: AgentCall; sights: Array<{ label: string; sees: (view: import('./view').ProjectView) => boolean }>; seen?: boolean }>;
  /** Gate waits judged so far. */
  waitsJudged: number;
  /** When a scene was shown (1: the main one, 2: the other), by the person or by the editor, in order. */
  sceneShown: Array<{ to: 1 | 2; at: number; seq: number }>;
  /** The person's undo or redo the editor held while an agent's change was being stored: the model takes it once that store has answered. */
  heldHistory?: { which: 'undo' | 'redo'; mark: HistoryMark; /** The editor made it after the press (held, not at once). */ made: boolean; stop: () => void } | null;
}

export function violate(run: Run, inv: Invariant, subject: string, text: string): void {
  run.violations.push({ step: run.step, inv, key: `${inv}:${subject}`, text });
}

/** Only "AI 代理已打开项目「…」" on its own tells the person nothing about their own edit. */
const BARE_SWITCH_NOTICE = /^AI 代理已打开项目「[^」]*」$/;

/**
 * What a notice says was ended or lost, by the kind of operation: a drag or other gesture cancelled,
 * an edit being typed dropped, media coming in (or a file of them) not kept. A notice excuses only
 * the operations of the kinds it names.
 */
const NOTICE_KINDS: Record<PersonOp['kind'], RegExp> = {
  gesture: /拖动|拖拽|操作已取消/,
  typing: /编辑/,
  media: /素材|存储|磁盘|storage/i,
  switch: /$^/,
};

/** Whether a notice names the operation: its kind's words, or (media) one of its files by name. */
const names = (text: string, op: PersonOp) => NOTICE_KINDS[op.kind].test(text) || (op.files ?? []).some((f) => text.includes(f.name));

/** The first notice since `step` that names `op` (or, with `bare`, only says an agent opened a project). */
export function noticeSince(step: number, op: PersonOp, { bare = false } = {}): string | undefined {
  return notices.list().find((n) => n.step >= step && ((bare && BARE_SWITCH_NOTICE.test(n.text)) || names(n.text, op)))?.text;
}

/**
 * The project a call is bound to: the one it names, else the one open when it arrived, which is
 * when it was taken or, behind an agent's switch still in the line, when that switch ended (the
 * agent meant the project its switch opens); undefined while that switch has not ended.
 */
export function arrivedIn(run: Run, call: AgentCall): string | null | undefined {
  if (call.named !== undefined) return call.named;
  if (call.behind === undefined) return call.takenIn;
  const ended = run.world.answers.get(call.behind);
  return ended ? ended.openId : undefined;
}

/**
 * Whether the call was meant for the project of an agent's switch ahead of it that opened nothing
 * (refused, or past the engine's limit): a write naming no project is then refused, and lands nowhere.
 */
export function switchMissed(run: Run, call: AgentCall): boolean {
  if (call.named !== undefined || call.behind === undefined || ['create', 'open', 'open-missing'].includes(call.act.call)) return false;
  return run.world.answers.get(call.behind)?.ok === false;
}

/** Calls the page must refuse, changing nothing. */
export const REFUSED_CALLS = new Set(['bad-write', 'open-missing', 'blank-goal']);
