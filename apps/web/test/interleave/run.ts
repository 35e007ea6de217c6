// What one run keeps while it plays a schedule: the assembled editor, the model of what the
// projects should hold, the person's operations under way and the agent's calls, and what broke.
import type { Expectation, Model } from './model';
import { notices } from './notices';
import type { AgentAct, FieldKind, GestureKind, MediaFile } from './schedule';
import type { World } from './world';

/** (a) the person's own operations, (b) acknowledged agent writes, (c) media, (d) overlaps, (e) half-typed commits, (f) refused calls. */
export type Invariant = 'a' | 'b' | 'c' | 'd' | 'e' | 'f';

export interface Violation {
  step: number;
  inv: Invariant;
  /** The invariant and what it is about ("e:title.color"): a shrunk schedule must break the same. */
  key: string;
  text: string;
}

export interface PersonOp {
  op: number;
  kind: 'gesture' | 'typing' | 'media';
  begin: number;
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
  /** The pointer has gone past the 5 px a drag needs to start. */
  started?: boolean;
  /** The most the pointer may travel each way (so the edit stays clear of neighbours and limits). */
  room?: [number, number];
  /** Every value a scrub has shown (as JSON), and the element it drags along when it listens on one. */
  passed?: Set<string>;
  handle?: HTMLElement;
  field?: FieldKind;
  input?: HTMLElement;
  /** What has reached the field, and when the last key did (virtual ms). */
  typed?: string;
  lastKeyAt?: number;
  /** Whether what the person types must land once they finish (a value the field takes, and a change). */
  required?: boolean;
  /** A switch kept what was typed so far: what, how long after the last key, and the switches seen and under way then. */
  partial?: { typed: string; at: number; sinceKey: number; switches: number; during: AgentCall[]; judged?: boolean };
  files?: MediaFile[];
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
  args: Record<string, unknown>;
  step: number;
  /** When it was taken (virtual ms). */
  at: number;
  expectation: Expectation | null;
  /** The step its answer was seen at. */
  answeredAt?: number;
  /** An open of the project that was open: acknowledged, it showed no change. */
  reopened?: boolean;
}

export interface Run {
  world: World;
  model: Model;
  step: number;
  ops: Map<number, PersonOp>;
  /** All that each typing operation's type steps will type. */
  finals: Map<number, string>;
  /** The gesture whose button is held, the field the person is typing into. */
  held: PersonOp | null;
  typing: PersonOp | null;
  calls: AgentCall[];
  violations: Violation[];
  log: string[];
}

export function violate(run: Run, inv: Invariant, subject: string, text: string): void {
  run.violations.push({ step: run.step, inv, key: `${inv}:${subject}`, text });
}

/** Only "AI 代理已打开项目「…」" on its own tells the person nothing about their own edit. */
const BARE_SWITCH_NOTICE = /^AI 代理已打开项目「[^」]*」$/;

/** The first notice the person was shown since `step` (beyond the bare switch notice unless `bare`). */
export function noticeSince(step: number, { bare = false } = {}): string | undefined {
  return notices.list().find((n) => n.step >= step && (bare || !BARE_SWITCH_NOTICE.test(n.text)))?.text;
}

/** Calls the page must refuse, changing nothing. */
export const REFUSED_CALLS = new Set(['bad-write', 'open-missing']);
