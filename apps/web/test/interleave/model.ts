// What each project should hold: the state the fixture began with, changed by every operation
// whose effect has been seen to land, with the open project's undo history. Each operation
// registers an expectation before it acts (what it will change, in which project); the model
// watches every change the editor announces and takes an expectation in the moment its effect
// appears, so undo entries stack in the order they were really made.
import type { BaseId, BaseState, Extra, ProjectView } from './view';

export interface ProjectState {
  name: string;
  base: Partial<Record<BaseId, BaseState>>;
  extras: Extra[];
  media: string[];
  /** The canvas as "WxH" (null: not read). */
  canvas: string | null;
}

/** Where the history stood as the person pressed undo or redo: the landings seen, and the step a redo would bring back. */
export interface HistoryMark {
  seq: number;
  redoTop: Entry | null;
  /** The project open as the person pressed, and its newest step then. */
  project: string | null;
  undoTop: Entry | null;
}

/** What an undo entry restores and a redo writes again (not the name: a rename is no step). */
type Snapshot = Pick<ProjectState, 'base' | 'extras' | 'media' | 'canvas'>;
interface Entry {
  label: string;
  before: Snapshot;
  after: Snapshot;
  /** The landing that made it. */
  from: Expectation;
}

export interface Landing {
  project: string;
  step: number;
  /** When it showed (virtual ms). */
  at: number;
  /** Its place among all landings of the run. */
  seq: number;
}

export interface Expectation {
  label: string;
  /** The project it must land in; null: whichever is open when it lands. */
  project: string | null;
  /** Whether its effect shows in the view. */
  detect(view: ProjectView): boolean;
  /** Its effect on the project's state; absent for a switch. */
  apply?(state: ProjectState, view: ProjectView): void;
  /** What its landing also sets that no undo of it gives back (the canvas a project's first picture sets), applied before its step. */
  settles?(state: ProjectState): void;
  /** A switch: the project the editor opens. */
  opens?(view: ProjectView): ProjectState;
  /** Whether it makes an undo entry (a rename does not). */
  entry: boolean;
  /** Undo steps it makes (1 unless said): more than one leaves the model unable to follow the person's undo. */
  steps?: number;
  /** Media only (an agent's files stored in the project): what a refusal names stored there. */
  media?: boolean;
  /** Its project's timeline is the agent's to lay again until its call is answered (the workflow's review). */
  follows?: boolean;
  /** An agent's: whether its effect shows, whatever became of its call (a refused call's change must never show again). */
  raw?(view: ProjectView): boolean;
  /** What its landing changed in its project (for taking it back exactly). */
  change?: Change;
  landed: Landing | null;
}

/** What a landing changed in a project's state: extras and media added and removed, the fixture's fields and the canvas it set. */
export interface Change {
  added: string[];
  removed: Extra[];
  mediaAdded: string[];
  mediaRemoved: string[];
  base: Array<{ id: BaseId; key: string; from: unknown; to: unknown; whole?: { from?: BaseState; to?: BaseState } }>;
  canvas?: { from: string | null; to: string | null };
}

function changeOf(before: Snapshot, after: Snapshot): Change {
  const count = (labels: string[]) => labels.reduce((m, l) => m.set(l, (m.get(l) ?? 0) + 1), new Map<string, number>());
  const [was, now] = [count(before.extras.map((e) => e.label)), count(after.extras.map((e) => e.label))];
  const added = after.extras.filter((e, i, all) => all.slice(0, i + 1).filter((x) => x.label === e.label).length > (was.get(e.label) ?? 0)).map((e) => e.label);
  const removed = before.extras.filter((e, i, all) => all.slice(0, i + 1).filter((x) => x.label === e.label).length > (now.get(e.label) ?? 0));
  const base: Change['base'] = [];
  for (const id of new Set([...Object.keys(before.base), ...Object.keys(after.base)]) as Set<BaseId>) {
    const [b, a] = [before.base[id], after.base[id]];
    if (!b || !a) {
      if (!same(b, a)) base.push({ id, key: '', from: undefined, to: undefined, whole: { from: b, to: a } });
      continue;
    }
    for (const key of new Set([...Object.keys(b), ...Object.keys(a)])) {
      const [x, y] = [(b as unknown as Record<string, unknown>)[key], (a as unknown as Record<string, unknown>)[key]];
      if (!same(x, y)) base.push({ id, key, from: x, to: y });
    }
  }
  return {
    added,
    removed: clone(removed),
    mediaAdded: after.media.filter((m) => !before.media.includes(m)),
    mediaRemoved: before.media.filter((m) => !after.media.includes(m)),
    base,
    ...(before.canvas !== after.canvas ? { canvas: { from: before.canvas, to: after.canvas } } : {}),
  };
}

/** Takes a change back out of a state (or an undo entry's snapshot), leaving what others did since. */
function revert(state: Snapshot, change: Change): void {
  for (const label of change.added) {
    const at = state.extras.findIndex((e) => e.label === label);
    if (at >= 0) state.extras.splice(at, 1);
  }
  for (const e of change.removed) if (!state.extras.some((x) => x.label === e.label)) state.extras.push(clone(e));
  state.media = state.media.filter((m) => !change.mediaAdded.includes(m));
  for (const m of change.mediaRemoved) if (!state.media.includes(m)) state.media.push(m);
  for (const c of change.base) {
    if (c.whole) {
      if (c.whole.from) state.base[c.id] = clone(c.whole.from);
      else delete state.base[c.id];
      continue;
    }
    const element = state.base[c.id] as Record<string, unknown> | undefined;
    if (element && same(element[c.key], c.to)) element[c.key] = clone(c.from);
  }
  if (change.canvas && state.canvas === change.canvas.to) state.canvas = change.canvas.from;
}

const clone = <T>(value: T): T => structuredClone(value);
const snapshot = (s: ProjectState): Snapshot => clone({ base: s.base, extras: s.extras, media: s.media, canvas: s.canvas });
const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export function stateOf(view: ProjectView): ProjectState {
  return clone({ name: view.name, base: view.base, extras: view.extras, media: view.media, canvas: view.canvas });
}

/** JSON with every object's keys in order, so equal states read the same whatever order they were built in. */
function sorted(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sorted);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.keys(value).sort().map((k) => [k, sorted((value as Record<string, unknown>)[k])]));
}

/** The parts of a state a check compares, in a fixed form (not the track an element is on, which no check compares). */
export function digest(state: Pick<ProjectState, 'name' | 'base' | 'extras' | 'canvas'>): string {
  const base = Object.fromEntries(Object.entries(state.base).map(([id, b]) => [id, b && { ...b, track: undefined }]));
  return JSON.stringify(sorted([state.name, base, state.extras.map((e) => e.label).sort()]));
}

export class Model {
  readonly states = new Map<string, ProjectState>();
  /** Every value each field of each project has held, as digests of the project (for the stored copy of the open one). */
  readonly seen = new Map<string, Set<string>>();
  /** Every value a field was ever expected to hold ("X.dur" → values), to tell a lost edit from a value nobody made. */
  readonly legit = new Map<string, Set<string>>();
  /** The open project; null while none is (the person left the editor). */
  openId: string | null;
  /** Switches seen so far (an open, a create, the open project opened again), and landings of any kind. */
  switches = 0;
  landings = 0;
  /** Where among the landings each switch came (the count of landings then). */
  readonly switchSeqs: number[] = [];
  private readonly labels = new Map<string, string>();
  private history: Entry[] = [];
  private redoStack: Entry[] = [];
  private readonly pending: Expectation[] = [];
  /** Every expectation that landed with a change, in order. */
  private readonly landed: Expectation[] = [];
  /** A road of several steps landed since the history began: which entry the person's undo takes back is not followed. */
  historyUnknown = false;
  /** Projects whose timeline an agent's call under way may lay again (the workflow's review), by the expectation that began it. */
  readonly following = new Map<string, Expectation>();
  /** Leaving the editor: seen when no project shows any more. */
  closing = false;
  /** Followed projects whose call was answered while they were not open: taken from their stored copy. */
  readonly pendingAdoption = new Set<string>();
  /** The run's clock (virtual ms). */
  now: () => number = () => 0;
  step = 0;

  constructor(initial: Map<string, ProjectView>, openId: string, labels: ReadonlyMap<string, string>) {
    for (const [id, view] of initial) this.adopt(id, stateOf(view));
    for (const [id, label] of labels) this.labels.set(id, label);
    this.openId = openId;
  }

  /** How a report names a project. */
  names(id: string): string {
    return this.labels.get(id) ?? `project ${id}`;
  }

  private adopt(id: string, state: ProjectState): void {
    this.states.set(id, state);
    this.note(id);
  }

  /** Records the project's current state as one it has held. */
  private note(id: string): void {
    const state = this.states.get(id)!;
    if (!this.seen.has(id)) this.seen.set(id, new Set());
    this.seen.get(id)!.add(digest(state));
    const fields: Array<[string, unknown]> = [['name', state.name]];
    for (const [el, b] of Object.entries(state.base)) for (const [k, v] of Object.entries(b ?? {})) fields.push([`${el}.${k}`, v]);
    for (const [field, value] of fields) {
      if (!this.legit.has(field)) this.legit.set(field, new Set());
      this.legit.get(field)!.add(JSON.stringify(value));
    }
  }

  open(): ProjectState {
    return this.states.get(this.openId ?? '') ?? { name: '', base: {}, extras: [], media: [], canvas: null };
  }

  expect(e: Omit<Expectation, 'landed'>): Expectation {
    const full = { ...e, landed: null };
    this.pending.push(full);
    return full;
  }

  /** Forgets an expectation that has not landed (its operation will not make it any more). */
  drop(e: Expectation): void {
    const i = this.pending.indexOf(e);
    if (i >= 0) this.pending.splice(i, 1);
  }

  /** Takes every pending expectation whose effect the open project now shows, in the order they were made. */
  observe(view: ProjectView | null): void {
    if (!view) {
      if (this.closing && this.openId !== null) {
        this.openId = null;
        this.closing = false;
        this.openAgain();
      }
      return;
    }
    for (const e of [...this.pending]) {
      if (e.project !== null && e.project !== view.id) continue;
      if (!e.detect(view)) continue;
      this.drop(e);
      e.landed = { project: view.id, step: this.step, at: this.now(), seq: (this.landings += 1) };
      if (e.opens) {
        if (this.openId !== null && this.openId !== view.id) this.left.push({ project: this.openId, at: this.now() });
        this.openId = view.id;
        if (!this.states.has(view.id)) {
          this.adopt(view.id, e.opens(view));
          this.labels.set(view.id, `the agent's "${view.name}"`);
        }
        this.openAgain();
        continue;
      }
      const state = this.states.get(view.id);
      if (!state || !e.apply) continue;
      e.settles?.(state);
      const before = snapshot(state);
      e.apply(state, view);
      e.change = changeOf(before, snapshot(state));
      this.landed.push(e);
      this.note(view.id);
      if ((e.steps ?? 1) > 1) this.historyUnknown = true;
      if (e.follows) this.following.set(view.id, e);
      const after = snapshot(state);
      if (e.entry && !same(before, after)) {
        this.history.push({ label: e.label, before, after, from: e });
        this.redoStack = [];
      }
    }
  }

  /**
   * A landing that is no step of the open project's undo history: what a call whose project was
   * left under it stored there through the store, seen only as that project was opened again.
   */
  noStep(e: Expectation): void {
    this.history = this.history.filter((entry) => entry.from !== e);
    this.redoStack = this.redoStack.filter((entry) => entry.from !== e);
  }

  /**
   * Media a call whose project was left under it stored there through the store, told only by its
   * refusal: the project holds them from the moment it was opened again, so no undo or redo of a
   * step made since takes them away (every entry of its history carries them too).
   */
  storedAside(id: string, names: string[]): void {
    const state = this.states.get(id);
    if (!state) return;
    const add = (media: string[]) => void media.push(...names.filter((n) => !media.includes(n)));
    add(state.media);
    if (id === this.openId) {
      for (const entry of [...this.history, ...this.redoStack]) {
        add(entry.before.media);
        add(entry.after.media);
      }
    }
    this.note(id);
  }

  /** A state the project was in for a moment (as an agent's store holds it, before the person's held writes), as a state it has held. */
  noteSeen(id: string, state: Pick<ProjectState, 'name' | 'base' | 'extras' | 'canvas'>): void {
    this.seen.get(id)?.add(digest(state));
  }

  /** A project's name set back (a rename its store refused, the person told). */
  renamed(id: string, name: string): void {
    const state = this.states.get(id);
    if (!state) return;
    state.name = name;
    this.note(id);
  }

  /** Landings already taken back (a cut as its refusal was given, before the step's answers are read). */
  private readonly withdrawn = new WeakSet<Expectation>();

  /** The landings with a change in the same project after `e`'s. */
  landedSince(e: Expectation): Expectation[] {
    return this.landed.filter((x) => x !== e && x.landed && e.landed && x.landed.project === e.landed.project && x.landed.seq > e.landed.seq);
  }

  /**
   * A landing taken back exactly (an agent's call whose store failed): what it changed in its
   * project goes, what others did since stays, and no undo or redo step of it is left (the later
   * steps' snapshots lose it too).
   */
  withdraw(e: Expectation): void {
    const project = e.landed?.project;
    const state = project ? this.states.get(project) : undefined;
    if (!state || !e.change || this.withdrawn.has(e)) return;
    this.withdrawn.add(e);
    revert(state, e.change);
    // What it added is no longer there for a later landing to have removed: taking that one back does not bring it again.
    for (const other of this.landed) {
      if (other === e || !other.change) continue;
      other.change.removed = other.change.removed.filter((x) => !e.change!.added.includes(x.label));
      other.change.mediaRemoved = other.change.mediaRemoved.filter((m) => !e.change!.mediaAdded.includes(m));
    }
    // A call's steps are the newest until its store answers, so a later landing that set a field it
    // set again was made after the take-back, over the value the call had found: that is what taking
    // the later one back gives.
    for (const other of this.landedSince(e)) {
      for (const d of other.change!.base) {
        const c = e.change.base.find((x) => x.id === d.id && x.key === d.key && !x.whole);
        if (c && !d.whole && same(d.from, c.to)) d.from = clone(c.from);
      }
      if (other.change!.canvas && e.change.canvas && other.change!.canvas.from === e.change.canvas.to) other.change!.canvas.from = e.change.canvas.from;
    }
    if (project === this.openId) {
      const entries = [...this.history, ...this.redoStack];
      const own = entries.find((entry) => entry.from === e);
      this.noStep(e);
      for (const entry of entries) {
        if (entry === own) continue;
        revert(entry.before, e.change);
        revert(entry.after, e.change);
      }
    }
    this.note(project!);
  }

  /** Projects a switch left, and when (virtual ms). */
  readonly left: Array<{ project: string; at: number }> = [];

  /** Landings a held undo took back once their store had answered (before the call's answer was read). */
  readonly heldUndone = new Set<Expectation>();

  /** When the person pressed undo or redo (virtual ms). */
  readonly undos: number[] = [];

  /** The person's undo: the newest entry's state comes back (nothing without one). */
  undo(): void {
    this.undos.push(this.now());
    const entry = this.history.pop();
    if (!entry || this.openId === null) return;
    Object.assign(this.open(), clone(entry.before));
    this.redoStack.push(entry);
    this.note(this.openId);
  }

  redo(): void {
    this.undos.push(this.now());
    const entry = this.redoStack.pop();
    if (!entry || this.openId === null) return;
    Object.assign(this.open(), clone(entry.after));
    this.history.push(entry);
    this.note(this.openId);
  }

  /** Where the history stands as the person presses undo or redo (for one the editor holds and makes later: `heldHistory`). */
  historyMark(): HistoryMark {
    return { seq: this.landings, redoTop: this.redoStack.at(-1) ?? null, project: this.openId, undoTop: this.history.at(-1) ?? null };
  }

  /**
   * An undo or redo the editor held while an agent's change was stored and made right after it
   * (its take-back included), taken once that call's answer is read: landings seen since the mark
   * came after it, so it applies under them, each of their steps rebased onto it, and the redo
   * stack is theirs (a new step clears it).
   */
  heldHistory(which: 'undo' | 'redo', mark: HistoryMark, made = false): void {
    // 退出项目 closed the project after the editor made the undo or redo (`made`: after the agent's
    // store answered, before the close), which its last save stored: the step as it stood at the
    // press is taken in the closed project.
    if (this.openId === null && made && mark.project !== null) {
      const state = this.states.get(mark.project);
      const entry = which === 'undo' ? mark.undoTop : mark.redoTop;
      this.undos.push(this.now());
      if (!state || !entry) return;
      revert(state, which === 'undo' ? changeOf(entry.before, entry.after) : changeOf(entry.after, entry.before));
      if (which === 'undo') this.heldUndone.add(entry.from);
      this.note(mark.project);
      return;
    }
    const later = this.history.filter((entry) => (entry.from.landed?.seq ?? 0) > mark.seq);
    if (later.length === 0) return which === 'undo' ? this.undo() : this.redo();
    this.undos.push(this.now());
    if (this.openId === null) return;
    const entry = which === 'undo' ? this.history.filter((e) => !later.includes(e)).pop() : mark.redoTop;
    if (!entry) return;
    // Undoing takes the entry's change back; redoing takes back its inverse.
    const change = which === 'undo' ? changeOf(entry.before, entry.after) : changeOf(entry.after, entry.before);
    revert(this.open(), change);
    for (const step of later) {
      revert(step.before, change);
      revert(step.after, change);
    }
    this.history = which === 'undo' ? this.history.filter((e) => e !== entry) : [...this.history.filter((e) => !later.includes(e)), entry, ...later];
    this.redoStack = [];
    this.note(this.openId);
  }

  /** The open project opened again: its undo history is gone. */
  openAgain(): void {
    this.switches += 1;
    this.switchSeqs.push(this.landings);
    this.history = [];
    this.redoStack = [];
    this.historyUnknown = false;
  }

  /** A followed project's timeline, as its agent's call left it, becomes what it should hold. */
  adoptFollowed(id: string, view: ProjectView): void {
    const state = this.states.get(id);
    this.following.delete(id);
    if (!state) return;
    Object.assign(state, { base: clone(view.base), extras: clone(view.extras), canvas: view.canvas });
    this.historyUnknown = true;
    this.note(id);
  }

  /** The labels of the open project's undo entries, oldest first (for reports). */
  entries(): string[] {
    return this.history.map((e) => e.label);
  }
}

/**
 * Whether a landing's change still shows in `view` where the model (`expected`) does not account
 * for it: a clip or medium it added, or a field it set, that the model says is not there.
 */
export function changeShows(change: Change, view: ProjectView, expected: ProjectState): boolean {
  const count = (labels: string[], label: string) => labels.filter((l) => l === label).length;
  if (change.added.some((l) => count(view.extras.map((e) => e.label), l) > count(expected.extras.map((e) => e.label), l))) return true;
  if (change.mediaAdded.some((m) => view.media.includes(m) && !expected.media.includes(m))) return true;
  if (change.canvas && view.canvas === change.canvas.to && expected.canvas !== change.canvas.to) return true;
  return change.base.some((c) => {
    if (c.whole) return false;
    const [shown, want] = [(view.base[c.id] as Record<string, unknown> | undefined)?.[c.key], (expected.base[c.id] as Record<string, unknown> | undefined)?.[c.key]];
    return same(shown, c.to) && !same(want, c.to);
  });
}
