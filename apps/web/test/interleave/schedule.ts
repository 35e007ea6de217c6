// Schedules: from a seed, a list of steps interleaving what a person does in the editor (gestures,
// typing, pastes and drops, undo and redo) with an agent's bridge calls and the passing of time,
// each step a plain record that reads as one line.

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

export type GestureKind = 'trim-right' | 'trim-left' | 'drag' | 'keyframe' | 'scrub' | 'color-scrub';
export type FieldKind = 'name' | 'content' | 'fontSize' | 'color';
export type EndKey = 'Enter' | 'Escape' | 'Tab' | 'leave';
export type ProjectKey = 'A' | 'B' | 'C';

export interface MediaFile {
  name: string;
  kind: 'video' | 'image' | 'audio';
  /** How long reading the file takes (virtual ms). */
  ms: number;
}

export type PersonAct =
  | { act: 'press'; gesture: GestureKind; target: string }
  /** The pointer held at `units` tenths of a second (a scrub: pixels) from where it was pressed. */
  | { act: 'move'; units: number }
  | { act: 'release' }
  | { act: 'escape' }
  | { act: 'focus'; field: FieldKind }
  | { act: 'type'; text: string }
  | { act: 'end'; key: EndKey }
  | { act: 'paste' | 'drop'; files: MediaFile[] }
  | { act: 'undo' | 'redo' };

export type AgentAct =
  /** applyTimeline of one clip at `slot` (200 s + 5 s × slot), naming a project or none. */
  | { call: 'write'; slot: number; projectId?: ProjectKey }
  | { call: 'mix'; volumeDb: number }
  | { call: 'create'; name: string }
  | { call: 'open'; project: ProjectKey | 'created' }
  /** Calls the page refuses: an argument it cannot take, or a project that is not stored. */
  | { call: 'bad-write'; slot: number }
  | { call: 'open-missing' };

export type Step = { who: 'person'; op: number; do: PersonAct } | { who: 'agent'; do: AgentAct } | { who: 'clock'; ms: number };

/** What the person types into each field: values a finished edit may hold, and two it refuses. */
const TYPED: Record<FieldKind, string[]> = {
  name: ['新的名字', 'titleB2xyz', '第二版 最终', '   ', 'x'.repeat(104)],
  content: ['titleB2xyz', '人写的字', '第一行 second'],
  fontSize: ['48', '72', '24', '-', '1e'],
  color: ['FF0000', '3366CC', '00FF7F'],
};

const GESTURE_TARGETS: Record<GestureKind, string[]> = {
  'trim-right': ['X', 'M2'],
  'trim-left': ['X'],
  drag: ['X', 'Y'],
  keyframe: ['Y'],
  scrub: ['title'],
  'color-scrub': ['title'],
};

function pick<T>(rand: () => number, list: readonly T[]): T {
  return list[Math.floor(rand() * list.length)]!;
}

const int = (rand: () => number, lo: number, hi: number) => lo + Math.floor(rand() * (hi - lo + 1));

/** One operation of the person, as its acts in order. */
function personOp(rand: () => number, op: number, fileNo: { n: number }): PersonAct[] {
  const r = rand();
  if (r < 0.36) {
    const gesture = pick(rand, ['trim-right', 'trim-right', 'trim-left', 'drag', 'keyframe', 'scrub', 'color-scrub'] as const);
    const acts: PersonAct[] = [{ act: 'press', gesture, target: pick(rand, GESTURE_TARGETS[gesture]) }];
    // A scrub moves in even pixels (half a point each); the opacity strip, pressed where the alpha is, mostly down.
    const moveBy = () => (gesture === 'scrub' ? 2 * int(rand, -20, 40) : gesture === 'color-scrub' ? int(rand, -60, 10) : int(rand, -20, 40));
    for (let i = int(rand, 1, 3); i > 0; i--) acts.push({ act: 'move', units: moveBy() });
    // The scrubs have no Escape of their own.
    const scrub = gesture === 'scrub' || gesture === 'color-scrub';
    acts.push(scrub || rand() < 0.85 ? { act: 'release' } : { act: 'escape' });
    return acts;
  }
  if (r < 0.7) {
    const field = pick(rand, ['name', 'content', 'fontSize', 'color', 'color', 'content'] as const);
    const text = pick(rand, TYPED[field]);
    const acts: PersonAct[] = [{ act: 'focus', field }];
    for (let at = 0; at < text.length; ) {
      const n = Math.min(text.length - at, text.length > 20 ? int(rand, 10, 40) : int(rand, 1, 4));
      acts.push({ act: 'type', text: text.slice(at, at + n) });
      at += n;
    }
    const keys: EndKey[] = field === 'content' ? ['Tab', 'leave', 'Escape'] : ['Enter', 'Enter', 'Tab', 'leave', 'Escape'];
    acts.push({ act: 'end', key: pick(rand, keys) });
    return acts;
  }
  if (r < 0.85) {
    const files: MediaFile[] = [];
    for (let i = int(rand, 1, 6); i > 0; i--) {
      const kind = pick(rand, ['video', 'video', 'image', 'audio'] as const);
      files.push({ name: `f${(fileNo.n += 1)}.${kind === 'video' ? 'mp4' : kind === 'image' ? 'png' : 'mp3'}`, kind, ms: pick(rand, [20, 150, 600, 2500, 9000]) });
    }
    return [{ act: rand() < 0.6 ? 'paste' : 'drop', files }];
  }
  return [{ act: rand() < 0.65 ? 'undo' : 'redo' }];
}

function agentAct(rand: () => number, created: { n: number }, slot: { n: number }): AgentAct {
  const r = rand();
  if (r < 0.4) return { call: 'write', slot: (slot.n += 1), ...(rand() < 0.3 ? { projectId: pick(rand, ['A', 'B', 'C'] as const) } : {}) };
  // Each mix sets a gain no other call sets, so where it landed is plain to see.
  if (r < 0.5) return { call: 'mix', volumeDb: -(slot.n += 1) };
  if (r < 0.62) return { call: 'create', name: `代理项目${(created.n += 1)}` };
  if (r < 0.85) return { call: 'open', project: created.n > 0 && rand() < 0.25 ? 'created' : pick(rand, ['A', 'B', 'C'] as const) };
  return rand() < 0.5 ? { call: 'bad-write', slot: (slot.n += 1) } : { call: 'open-missing' };
}

const ADVANCES = [16, 50, 120, 350, 800, 2000, 6000, 11000];

/** The schedule of one seed: the person's operations, the agent's calls and time, interleaved. */
export function generateSchedule(seed: number): Step[] {
  const rand = prng(seed);
  const person: Array<{ op: number; do: PersonAct }> = [];
  const fileNo = { n: 0 };
  for (let op = 1, ops = int(rand, 5, 12); op <= ops; op++) for (const act of personOp(rand, op, fileNo)) person.push({ op, do: act });
  const agent: AgentAct[] = [];
  const created = { n: 0 };
  const slot = { n: 0 };
  for (let calls = int(rand, 2, 8); calls > 0; calls--) agent.push(agentAct(rand, created, slot));
  const steps: Step[] = [];
  while (person.length > 0 || agent.length > 0) {
    const r = rand();
    if (r < 0.5 && person.length > 0) steps.push({ who: 'person', ...person.shift()! });
    else if (r < 0.68 && agent.length > 0) steps.push({ who: 'agent', do: agent.shift()! });
    else steps.push({ who: 'clock', ms: pick(rand, ADVANCES) });
  }
  return steps;
}

const seconds = (units: number) => `${units >= 0 ? '+' : ''}${(units / 10).toFixed(1)} s`;

const TARGETS: Partial<Record<GestureKind, string>> = { scrub: "the title's 字号 scrub handle", 'color-scrub': "the title's 颜色 opacity strip" };
const FIELDS: Record<FieldKind, string> = { name: "the header's project name", content: "the title's 内容", fontSize: "the title's 字号", color: "the title's 颜色 hex field" };

function describeAgent(a: AgentAct): string {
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
      return `agent: applyTimeline a clip at ${200 + 5 * a.slot} s with a gain the page refuses`;
    case 'open-missing':
      return 'agent: openProject of an id no project has';
  }
}

function describePerson(p: PersonAct, op: string, gesture: GestureKind | undefined): string {
  switch (p.act) {
    case 'press':
      return `person ${op}: press ${p.gesture} on ${TARGETS[p.gesture] ?? `clip ${p.target}`}`;
    case 'move':
      return `person ${op}: move ${gesture === 'scrub' || gesture === 'color-scrub' ? `${p.units} px` : seconds(p.units)} from the press`;
    case 'release':
      return `person ${op}: release`;
    case 'escape':
      return `person ${op}: press Escape`;
    case 'focus':
      return `person ${op}: click into ${FIELDS[p.field]}`;
    case 'type':
      return `person ${op}: type "${p.text.length > 24 ? `${p.text.slice(0, 12)}…(${p.text.length} chars)` : p.text}"`;
    case 'end':
      return `person ${op}: ${p.key === 'leave' ? 'click elsewhere' : `press ${p.key}`}`;
    case 'paste':
    case 'drop':
      return `person ${op}: ${p.act === 'paste' ? 'Ctrl+V of' : 'drop onto the timeline'} ${p.files.length} file(s): ${p.files.map((f) => `${f.name} (${f.ms} ms)`).join(', ')}`;
    case 'undo':
    case 'redo':
      return `person ${op}: ${p.act === 'undo' ? 'Ctrl+Z' : 'Ctrl+Shift+Z'}`;
  }
}

/** Each step as one readable line. */
export function describeSchedule(steps: readonly Step[]): string[] {
  const gestures = new Map<number, GestureKind>();
  for (const s of steps) if (s.who === 'person' && s.do.act === 'press') gestures.set(s.op, s.do.gesture);
  return steps.map((s) => (s.who === 'clock' ? `advance ${s.ms} ms` : s.who === 'agent' ? describeAgent(s.do) : describePerson(s.do, `[op ${s.op}]`, gestures.get(s.op))));
}
