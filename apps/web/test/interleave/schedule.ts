// Schedules: from a seed, a list of steps interleaving what a person does in the editor (gestures,
// typing, pastes and drops, undo and redo) with an agent's bridge calls and the passing of time,
// each step a plain record that reads as one line. The wide world (`wide`) draws more from the
// same seed: two callers, a store whose project records fail now and then and which keeps fewer
// bytes of some files than it was given, the review round, importSrt, a slow file past the
// engine's limit, a second scene the person switches to, and steady typing in the background.

/** mulberry32: a small seeded generator of numbers in [0, 1). */
export function prng(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export type GestureKind = 'trim-right' | 'trim-left' | 'drag' | 'keyframe' | 'scrub' | 'color-scrub' | 'volume' | 'background' | 'preview-move' | 'bookmark';
export type FieldKind = 'name' | 'content' | 'fontSize' | 'color';
export type EndKey = 'Enter' | 'Escape' | 'Tab' | 'leave';
export type ProjectKey = 'A' | 'B' | 'C';

export interface MediaFile {
  name: string;
  kind: 'video' | 'image' | 'audio';
  /** How long reading the file takes (virtual ms). */
  ms: number;
  /** Bytes the file holds (what the store must hold of it). */
  bytes: number;
  /**
   * The file cannot be read, or its bytes cannot be stored: refused at the write's close (`store`),
   * or the write answered as done while the disk keeps only part of its bytes (`short`) or none
   * (`none`) (the wide world's).
   */
  fails?: 'read' | StoreFailure;
}

export type StoreFailure = 'store' | 'short' | 'none';
/** Whether a file's bytes never reach the disk whole. */
export const storeFails = (f: { fails?: string }) => f.fails === 'store' || f.fails === 'short' || f.fails === 'none';

/** How the store's project records fail in a window of time: a full disk, a read-only one, a store that gave up. */
export type DiskFailure = 'full' | 'read-only' | 'unavailable';

export type PersonAct =
  | { act: 'press'; gesture: GestureKind; target: string }
  /** The pointer held at `units` tenths of a second (a scrub: pixels) from where it was pressed. */
  | { act: 'move'; units: number }
  | { act: 'release' }
  | { act: 'escape' }
  | { act: 'focus'; field: FieldKind }
  /**
   * Keys into the focused field; with `every`, one key at a time that many ms apart (typing kept
   * going); `steady`, those keys come on in the background while the next steps play, until the text
   * runs out or the person ends the field.
   */
  | { act: 'type'; text: string; every?: number; steady?: boolean }
  /** The person shows the project's other scene, or the main one again. */
  | { act: 'scene'; to: 1 | 2 }
  | { act: 'end'; key: EndKey }
  | { act: 'paste' | 'drop'; files: MediaFile[] }
  | { act: 'undo' | 'redo' }
  /** 退出项目 from the header's menu; then, on the projects page, an open or a new project. */
  | { act: 'leave' }
  | { act: 'open'; project: ProjectKey }
  | { act: 'create'; name: string };

/** The calls of an agent, each from a caller: an MCP connection of its own (the wide world draws two; the first by default). */
export type AgentAct = AgentCallAct & { caller?: 1 | 2 };

export type AgentCallAct =
  /** applyTimeline of one clip at `slot` (200 s + 5 s × slot), naming a project or none. */
  | { call: 'write'; slot: number; projectId?: ProjectKey }
  | { call: 'mix'; volumeDb: number }
  | { call: 'create'; name: string }
  | { call: 'open'; project: ProjectKey | 'created' }
  /**
   * Calls the page refuses: an argument it cannot take (a gain out of range; in the wide world also
   * a source start past the medium's length, which only the medium's facts refuse), a project that
   * is not stored, and (wide) a goal of nothing but an invisible character.
   */
  | { call: 'bad-write'; slot: number; past?: boolean }
  | { call: 'open-missing' }
  | { call: 'blank-goal'; method: 'runAiEditingWorkflow' | 'reviewAiEditingCut'; goal: string }
  /** applyTimeline of a clip `at` tenths of a second into the main track's gap (10–12 s), `len` tenths long: the room the person trims and drags into. */
  | { call: 'place'; at: number; len: number }
  /** importMedia of `count` files; applyProject of a file with its clip and a caption; applyBgm of a file; captions from the cut's sound. */
  | { call: 'import'; tag: string; count: number; slow?: boolean; kept?: StoreFailure }
  | { call: 'project'; tag: string; slot: number }
  | { call: 'bgm'; tag: string; slot: number }
  | { call: 'captions'; tag: string }
  /** The AI rough cut with its review, on the open project. */
  | { call: 'workflow' }
  /** One review round of the cut, applying its revised plan; subtitle text as a caption track. */
  | { call: 'review' }
  | { call: 'srt'; tag: string };

export type Step =
  | { who: 'person'; op: number; do: PersonAct }
  /** One call, or two the page takes at once. */
  | { who: 'agent'; do: AgentAct; also?: AgentAct }
  | { who: 'clock'; ms: number }
  /** From now on, for `ms`, every write of a project's record fails so. */
  | { who: 'disk'; fails: DiskFailure; ms: number };

/** What the person types into each field: values a finished edit may hold, and two it refuses. */
const TYPED: Record<FieldKind, string[]> = {
  name: ['新的名字', 'titleB2xyz', '第二版 最终', '   ', 'x'.repeat(104)],
  content: ['titleB2xyz', '人写的字', '第一行 second'],
  fontSize: ['48', '72', '24', '-', '1e'],
  color: ['FF0000', '3366CC', '00FF7F'],
};

const GESTURE_TARGETS: Record<GestureKind, string[]> = {
  'trim-right': ['X', 'M2', 'M1'],
  'trim-left': ['X', 'M2'],
  // A drag of bm is a drag of the scene's bookmark along the bookmark row (half of what were Y's).
  drag: ['X', 'X', 'Y', 'bm'],
  // A keyframe drag of M1 is a move of M1 on the preview panel.
  keyframe: ['Y', 'M1'],
  // A scrub of M1 is a drag of its volume line, one of bg (the project's background) a drag along the
  // background picker's opacity strip (drawn so, as they are picked, schedules of other kinds stay as they were).
  scrub: ['title', 'M1'],
  'color-scrub': ['title', 'bg'],
  volume: ['M1'],
  background: ['bg'],
  'preview-move': ['M1'],
  bookmark: ['bm'],
};

function pick<T>(rand: () => number, list: readonly T[]): T {
  return list[Math.floor(rand() * list.length)]!;
}

const int = (rand: () => number, lo: number, hi: number) => lo + Math.floor(rand() * (hi - lo + 1));

/** Keys this far apart keep typing under way: a long text typed so (27 keys) keeps it going past the gate's bound. */
const KEY_GAP_MS = 450;

function files(rand: () => number, fileNo: { n: number }, wide: boolean): MediaFile[] {
  const out: MediaFile[] = [];
  for (let i = int(rand, 1, 6); i > 0; i--) {
    const kind = pick(rand, ['video', 'video', 'image', 'audio'] as const);
    const r = rand();
    const file: MediaFile = {
      name: `f${(fileNo.n += 1)}.${kind === 'video' ? 'mp4' : kind === 'image' ? 'png' : 'mp3'}`,
      kind,
      ms: pick(rand, [20, 150, 600, 2500, 9000]),
      bytes: int(rand, 40, 4000),
    };
    if (r < 0.08) file.fails = 'read';
    else if (r < 0.14) file.fails = wide ? pick(rand, ['store', 'store', 'short', 'none'] as const) : 'store';
    out.push(file);
  }
  return out;
}

/** One operation of the person, as its acts in order. */
/** Keys a steady typist sends: one every ~110 ms, for 9 to 20 s. */
const STEADY_KEY_MS = 110;

function personOp(rand: () => number, op: number, fileNo: { n: number }, made: { n: number }, wide: boolean): PersonAct[] {
  // The wide world's second scene: shown for a while, then the main one again.
  if (wide && rand() < 0.07) return [{ act: 'scene', to: 2 }, { act: 'scene', to: 1 }];
  const r = rand();
  if (r < 0.34) {
    const gesture = pick(rand, ['trim-right', 'trim-right', 'trim-left', 'drag', 'keyframe', 'scrub', 'color-scrub'] as const);
    const target = pick(rand, GESTURE_TARGETS[gesture]);
    const acts: PersonAct[] = [{ act: 'press', gesture: target === 'bg' ? 'background' : target === 'bm' ? 'bookmark' : target !== 'M1' || gesture === 'trim-right' ? gesture : gesture === 'scrub' ? 'volume' : 'preview-move', target }];
    // A scrub moves in even pixels (half a point each); the opacity strip, pressed where the alpha is, mostly down.
    const moveBy = () => (gesture === 'scrub' ? 2 * int(rand, -20, 40) : gesture === 'color-scrub' ? int(rand, -60, 10) : int(rand, -20, 40));
    for (let i = int(rand, 1, 3); i > 0; i--) acts.push({ act: 'move', units: moveBy() });
    // The scrubs have no Escape of their own; a press is now and then never let go (the window loses it at the end).
    const scrub = gesture === 'scrub' || gesture === 'color-scrub';
    const end = rand();
    if (end < 0.08) return acts;
    acts.push(scrub || end < 0.85 ? { act: 'release' } : { act: 'escape' });
    return acts;
  }
  if (r < 0.62) {
    const field = pick(rand, ['name', 'content', 'fontSize', 'color', 'color', 'content'] as const);
    // Now and then a text typed key by key, each within the pause that ends typing, for longer than the gate waits.
    const long = field === 'content' && rand() < (wide ? 0.5 : 0.25);
    // The wide world's long text is typed steadily (a key every ~110 ms for 9 to 20 s) while the next steps play.
    const text = long ? (wide ? '一段很长的说明文字'.repeat(int(rand, 9, 20)) : '一段很长的说明文字'.repeat(3)) : pick(rand, TYPED[field]);
    const acts: PersonAct[] = [{ act: 'focus', field }];
    if (long) acts.push(wide ? { act: 'type', text, every: STEADY_KEY_MS, steady: true } : { act: 'type', text, every: KEY_GAP_MS });
    for (let at = 0; at < text.length && !long; ) {
      const n = Math.min(text.length - at, text.length > 20 ? int(rand, 10, 40) : int(rand, 1, 4));
      acts.push({ act: 'type', text: text.slice(at, at + n) });
      at += n;
    }
    const keys: EndKey[] = field === 'content' ? ['Tab', 'leave', 'Escape'] : ['Enter', 'Enter', 'Tab', 'leave', 'Escape'];
    acts.push({ act: 'end', key: pick(rand, keys) });
    return acts;
  }
  if (r < 0.76) return [{ act: rand() < 0.6 ? 'paste' : 'drop', files: files(rand, fileNo, wide) }];
  if (r < 0.9) return [{ act: rand() < 0.65 ? 'undo' : 'redo' }];
  // 退出项目, then on the projects page another project or a new one.
  return [{ act: 'leave' }, rand() < 0.7 ? { act: 'open', project: pick(rand, ['A', 'B', 'C'] as const) } : { act: 'create', name: `新项目${(made.n += 1)}` }];
}

function agentAct(rand: () => number, created: { n: number }, slot: { n: number }): AgentAct {
  const r = rand();
  const tag = () => `t${(slot.n += 1)}`;
  if (r < 0.22) return { call: 'write', slot: (slot.n += 1), ...(rand() < 0.3 ? { projectId: pick(rand, ['A', 'B', 'C'] as const) } : {}) };
  if (r < 0.34) return { call: 'place', at: int(rand, 0, 14), len: int(rand, 2, 6) };
  // Each mix sets a gain no other call sets, so where it landed is plain to see.
  if (r < 0.4) return { call: 'mix', volumeDb: -(slot.n += 1) };
  if (r < 0.47) return { call: 'create', name: `代理项目${(created.n += 1)}` };
  if (r < 0.61) return { call: 'open', project: created.n > 0 && rand() < 0.25 ? 'created' : pick(rand, ['A', 'B', 'C'] as const) };
  if (r < 0.68) return rand() < 0.5 ? { call: 'bad-write', slot: (slot.n += 1) } : { call: 'open-missing' };
  if (r < 0.75) return { call: 'import', tag: tag(), count: int(rand, 1, 3) };
  if (r < 0.81) return { call: 'project', tag: tag(), slot: (slot.n += 1) };
  if (r < 0.87) return { call: 'bgm', tag: tag(), slot: (slot.n += 1) };
  if (r < 0.93) return { call: 'captions', tag: tag() };
  return { call: 'workflow' };
}

/**
 * An agent's act in the wide world: every kind of the narrow one, the review round, importSrt, and
 * an import of a file slow to read (past the engine's limit) or that the store keeps short or not at all.
 */
function wideAgentAct(rand: () => number, created: { n: number }, slot: { n: number }): AgentAct {
  const r = rand();
  const caller = rand() < 0.35 ? 2 : 1;
  const tag = () => `t${(slot.n += 1)}`;
  const as = (act: AgentCallAct): AgentAct => ({ ...act, caller });
  if (r < 0.18) return as({ call: 'write', slot: (slot.n += 1), ...(rand() < 0.3 ? { projectId: pick(rand, ['A', 'B', 'C'] as const) } : {}) });
  if (r < 0.28) return as({ call: 'place', at: int(rand, 0, 14), len: int(rand, 2, 6) });
  if (r < 0.33) return as({ call: 'mix', volumeDb: -(slot.n += 1) });
  if (r < 0.41) return as({ call: 'create', name: `代理项目${(created.n += 1)}` });
  if (r < 0.52) return as({ call: 'open', project: created.n > 0 && rand() < 0.25 ? 'created' : pick(rand, ['A', 'B', 'C'] as const) });
  if (r < 0.56) {
    const kind = rand();
    if (kind < 0.25) return as({ call: 'bad-write', slot: (slot.n += 1) });
    if (kind < 0.5) return as({ call: 'bad-write', slot: (slot.n += 1), past: true });
    if (kind < 0.75) return as({ call: 'open-missing' });
    return as({ call: 'blank-goal', method: pick(rand, ['runAiEditingWorkflow', 'reviewAiEditingCut'] as const), goal: pick(rand, ['\u3164', '\u200b']) });
  }
  if (r < 0.65) {
    // Now and then three files each read in a little less than the page's own limit of 45 s: the call runs past the engine's 120 s.
    if (rand() < 0.15) return as({ call: 'import', tag: tag(), count: 3, slow: true });
    const count = int(rand, 1, 3);
    const act: AgentCallAct = { call: 'import', tag: tag(), count };
    // Of three files the second is one the store does not keep: refused at its close, or kept short or not at all.
    return as(count === 3 ? { ...act, kept: pick(rand, ['store', 'short', 'none'] as const) } : act);
  }
  if (r < 0.71) return as({ call: 'project', tag: tag(), slot: (slot.n += 1) });
  if (r < 0.77) return as({ call: 'bgm', tag: tag(), slot: (slot.n += 1) });
  if (r < 0.83) return as({ call: 'captions', tag: tag() });
  if (r < 0.89) return as({ call: 'srt', tag: tag() });
  if (r < 0.95) return as({ call: 'review' });
  return as({ call: 'workflow' });
}

const ADVANCES = [16, 50, 120, 350, 800, 2000, 6000, 11000];

const DISK_WINDOWS_MS = [300, 1000, 4000, 12000];

/** The schedule of one seed: the person's operations, the agent's calls and time, interleaved (`wide`: the wide world's). */
export function generateSchedule(seed: number, { wide = false }: { wide?: boolean } = {}): Step[] {
  const rand = prng(seed);
  const person: Array<{ op: number; do: PersonAct }> = [];
  const fileNo = { n: 0 };
  const made = { n: 0 };
  for (let op = 1, ops = int(rand, 5, 12); op <= ops; op++) for (const act of personOp(rand, op, fileNo, made, wide)) person.push({ op, do: act });
  const agent: AgentAct[] = [];
  const created = { n: 0 };
  const slot = { n: 0 };
  for (let calls = int(rand, 2, 8); calls > 0; calls--) agent.push(wide ? wideAgentAct(rand, created, slot) : agentAct(rand, created, slot));
  // The store's project records fail now and then: up to two windows of a failure of one kind.
  const disk: Step[] = [];
  for (let n = wide ? int(rand, 0, 2) : 0; n > 0; n--) disk.push({ who: 'disk', fails: pick(rand, ['full', 'read-only', 'unavailable'] as const), ms: pick(rand, DISK_WINDOWS_MS) });
  const steps: Step[] = [];
  while (person.length > 0 || agent.length > 0) {
    const r = rand();
    if (r < 0.5 && person.length > 0) steps.push({ who: 'person', ...person.shift()! });
    else if (r < 0.68 && agent.length > 0) {
      const first = agent.shift()!;
      // Now and then two calls come together: the page takes both before either has run.
      steps.push(agent.length > 0 && rand() < 0.15 ? { who: 'agent', do: first, also: agent.shift()! } : { who: 'agent', do: first });
    } else if (disk.length > 0 && rand() < 0.15) steps.push(disk.shift()!);
    else steps.push({ who: 'clock', ms: pick(rand, ADVANCES) });
  }
  return steps;
}

const seconds = (units: number) => `${units >= 0 ? '+' : ''}${(units / 10).toFixed(1)} s`;

const TARGETS: Partial<Record<GestureKind, string>> = { scrub: "the title's 字号 scrub handle", 'color-scrub': "the title's 颜色 opacity strip", volume: "M1's volume line", background: "the background picker's opacity strip", 'preview-move': 'M1 on the preview panel', bookmark: 'the bookmark at the row' };
/** Gestures whose moves are pixels, not tenths of a second. */
export const IN_PIXELS = new Set<GestureKind>(['scrub', 'color-scrub', 'volume', 'background']);
const FIELDS: Record<FieldKind, string> = { name: "the header's project name", content: "the title's 内容", fontSize: "the title's 字号", color: "the title's 颜色 hex field" };

function describeAgentAct(a: AgentAct): string {
  switch (a.call) {
    case 'write':
      return `agent: applyTimeline a clip at ${200 + 5 * a.slot} s${a.projectId ? ` naming project ${a.projectId}` : ''}`;
    case 'mix':
      return `agent: applyAudioMix clip M1 to ${a.volumeDb} dB`;
    case 'create':
      return `agent: createProject "${a.name}"`;
    case 'open':
      return `agent: openProject ${a.project === 'created' ? 'the last project an agent made' : a.project}`;
    case 'bad-write':
      return `agent: applyTimeline a clip at ${200 + 5 * a.slot} s ${a.past ? 'from 999 s into its 60 s medium' : 'with a gain the page refuses'}`;
    case 'blank-goal':
      return `agent: ${a.method} with a goal of only U+${a.goal.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`;
    case 'open-missing':
      return 'agent: openProject of an id no project has';
    case 'place':
      return `agent: applyTimeline a clip at ${(10 + a.at / 10).toFixed(1)}–${(10 + (a.at + a.len) / 10).toFixed(1)} s, in the main track's gap`;
    case 'import':
      return `agent: importMedia of ${a.count} file(s) (${a.tag})${a.slow ? ', read slower than the engine waits' : ''}${a.kept ? `, the second ${a.kept === 'store' ? 'refused by the store' : a.kept === 'short' ? 'kept short by the store' : 'not kept by the store'}` : ''}`;
    case 'project':
      return `agent: applyProject of a file with its clip at ${200 + 5 * a.slot} s and a caption (${a.tag})`;
    case 'bgm':
      return `agent: applyBgm of a music file at ${200 + 5 * a.slot} s (${a.tag})`;
    case 'captions':
      return `agent: replaceCaptionsFromNativeAudio, keeping the text tracks (${a.tag})`;
    case 'workflow':
      return 'agent: runAiEditingWorkflow (the rough cut and its review)';
    case 'review':
      return 'agent: reviewAiEditingCut, applying its revised plan';
    case 'srt':
      return `agent: importSrt of one cue (${a.tag})`;
  }
}

/** An agent's act with its caller, when the wide world names one. */
const describeCall = (a: AgentAct) => `${describeAgentAct(a)}${a.caller ? ` [caller ${a.caller}]` : ''}`;

function describePerson(p: PersonAct, op: string, gesture: GestureKind | undefined): string {
  switch (p.act) {
    case 'press':
      return `person ${op}: press ${p.gesture} on ${TARGETS[p.gesture] ?? `clip ${p.target}`}`;
    case 'move':
      return `person ${op}: move ${gesture && IN_PIXELS.has(gesture) ? `${p.units} px` : seconds(p.units)} from the press`;
    case 'release':
      return `person ${op}: release`;
    case 'escape':
      return `person ${op}: press Escape`;
    case 'focus':
      return `person ${op}: click into ${FIELDS[p.field]}`;
    case 'type':
      return `person ${op}: type "${p.text.length > 24 ? `${p.text.slice(0, 12)}…(${p.text.length} chars)` : p.text}"${p.every ? `, a key every ${p.every} ms` : ''}${p.steady ? ', steadily while what follows plays' : ''}`;
    case 'scene':
      return `person ${op}: show ${p.to === 2 ? 'the other scene (场景二)' : 'the main scene again'}`;
    case 'end':
      return `person ${op}: ${p.key === 'leave' ? 'click elsewhere' : `press ${p.key}`}`;
    case 'paste':
    case 'drop':
      return `person ${op}: ${p.act === 'paste' ? 'Ctrl+V of' : 'drop onto the timeline'} ${p.files.length} file(s): ${p.files.map((f) => `${f.name} (${f.ms} ms${f.fails ? `, its ${f.fails} fails` : ''})`).join(', ')}`;
    case 'undo':
    case 'redo':
      return `person ${op}: ${p.act === 'undo' ? 'Ctrl+Z' : 'Ctrl+Shift+Z'}`;
    case 'leave':
      return `person ${op}: 退出项目`;
    case 'open':
      return `person ${op}: on the projects page, open ${p.project}`;
    case 'create':
      return `person ${op}: on the projects page, 新建项目 "${p.name}"`;
  }
}

/** Each step as one readable line. */
export function describeSchedule(steps: readonly Step[]): string[] {
  const gestures = new Map<number, GestureKind>();
  for (const s of steps) if (s.who === 'person' && s.do.act === 'press') gestures.set(s.op, s.do.gesture);
  return steps.map((s) =>
    s.who === 'clock'
      ? `advance ${s.ms} ms`
      : s.who === 'disk'
        ? `store: every project record written in the next ${s.ms} ms fails (${s.fails === 'full' ? 'the disk is full' : s.fails === 'read-only' ? 'the disk is read-only' : 'the store is unavailable'})`
        : s.who === 'agent'
          ? `${describeCall(s.do)}${s.also ? `, and at once ${describeCall(s.also).replace(/^agent: /, '')}` : ''}`
          : describePerson(s.do, `[op ${s.op}]`, gestures.get(s.op)),
  );
}
