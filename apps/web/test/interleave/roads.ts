// Each agent call as the desktop's engine hands it to the page (method and arguments) and what it
// should leave once it lands (expectations, each registered with the model before the call is
// taken). The multi-step roads carry a tag in every name they make, so what each leaves is told
// apart: importMedia's files, applyProject's file with its clip and caption, applyBgm's music,
// captions from the cut's sound; the AI workflow lays a cut nobody can foretell, so its landing
// is seen by the vertical canvas it sets and its cut taken as the editor shows it.
import { digest, type Expectation, type Model, type ProjectState } from './model';
import type { Run } from './run';
import { storeMark } from './seams';
import type { AgentAct } from './schedule';
import type { ProjectView } from './view';

export const slotSeconds = (slot: number) => 200 + 5 * slot;
export const clipLabel = (slot: number) => `am@${slotSeconds(slot)}+2`;
const oneClip = (slot: number, extra: Record<string, unknown> = {}) => ({ timeline: { main: [{ mediaId: 'am', timelineStart: slotSeconds(slot), duration: 2, ...extra }] } });

/** The main track's gap the person trims into and agents place clips in: 10–12 s. */
export const GAP_START = 10;
export const placeSpan = (act: { at: number; len: number }) => ({ start: GAP_START + act.at / 10, end: GAP_START + (act.at + act.len) / 10 });
const r3 = (x: number) => Math.round(x * 1000) / 1000;
const placeLabel = (act: { at: number; len: number }) => {
  const { start, end } = placeSpan(act);
  return `am@${r3(start)}+${r3(end - start)}`;
};

/**
 * Bytes of an agent's file: its JSON (what the processor reads) padded to a length of its own,
 * marked for the store to refuse it (`store`), or to keep it short or not at all (`short`, `none`).
 */
export function agentFile(info: Record<string, unknown>, bytes: number, refused: false | 'store' | 'short' | 'none' = false): string {
  return Buffer.from(`${refused ? storeMark(refused) : ''}${JSON.stringify(info)}`.padEnd(bytes, ' ')).toString('base64');
}

const EMPTY = (name: string): ProjectState => ({ name, base: {}, extras: [], media: [], canvas: null });
export const WORKFLOW_CANVAS = '720x1280';

/** The subtitle text importSrt is given: one cue, 1–3 s, saying the call's tag. */
const srtOf = (tag: string) => `1\n00:00:01,000 --> 00:00:03,000\n字幕${tag}\n`;

/** Every expectation of media arriving under these names, with their stored sizes noted for the checks. */
function mediaArrive(run: Run, label: string, names: string[], bytes: number[]): Omit<Expectation, 'landed'> {
  names.forEach((n, i) => run.bytes.set(n, bytes[i]!));
  return {
    label,
    project: null,
    entry: true,
    media: true,
    detect: (view) => names.every((n) => view.media.includes(n)),
    apply: (state) => void state.media.push(...names.filter((n) => !state.media.includes(n))),
  };
}

/** Clips whose labels carry `tag` (`count` of them) appearing together. */
function clipsArrive(label: string, tag: string, count: number, steps = 1): Omit<Expectation, 'landed'> {
  const mine = (view: ProjectView) => view.extras.filter((e) => e.label.includes(tag));
  return {
    label,
    project: null,
    entry: true,
    steps,
    detect: (view) => mine(view).length >= count,
    apply: (state, view) => void state.extras.push(...mine(view).filter((e) => !state.extras.some((s) => s.label === e.label)).map((e) => ({ ...e }))),
  };
}

export interface Prepared {
  method: string;
  args: Record<string, unknown>;
  expectations: Array<Omit<Expectation, 'landed'>>;
  /** The project an act names (a write's projectId). */
  named?: string;
  /** Where on the main track a clip is placed (seconds). */
  room?: { start: number; end: number };
  /** What the recogniser hears when the call transcribes the cut's sound. */
  heard?: string;
  /** It carries a file the store refuses: the whole call is to be refused, nothing of it kept. */
  storeRefuses?: boolean;
}

/** The call an act makes now (`id`, as the scheduler takes it), with what it should leave; null when there is nothing to call. */
export function prepare(run: Run, act: AgentAct, projectIdOf: (key: string) => string | null, id: string): Prepared | null {
  const { model } = run;
  switch (act.call) {
    case 'write': {
      const named = act.projectId ? run.world.ids[act.projectId] : undefined;
      const label = clipLabel(act.slot);
      return {
        method: 'applyTimeline',
        args: { ...oneClip(act.slot), ...(named ? { projectId: named } : {}) },
        named,
        expectations: [
          {
            label: `agent's clip at ${slotSeconds(act.slot)} s`,
            project: named ?? null,
            entry: true,
            detect: (view) => view.extras.some((e) => e.label === label),
            apply: (state, view) => void state.extras.push({ ...view.extras.find((e) => e.label === label)! }),
          },
        ],
      };
    }
    case 'place': {
      const room = placeSpan(act);
      const label = placeLabel(act);
      return {
        method: 'applyTimeline',
        args: { timeline: { main: [{ mediaId: 'am', timelineStart: room.start, duration: r3(room.end - room.start) }] } },
        room,
        expectations: [
          {
            label: `agent's clip at ${room.start}–${room.end} s in the gap`,
            project: null,
            entry: true,
            detect: (view) => view.extras.some((e) => e.label === label),
            apply: (state, view) => void state.extras.push({ ...view.extras.find((e) => e.label === label)! }),
          },
        ],
      };
    }
    case 'mix':
      return {
        method: 'applyAudioMix',
        args: { updates: [{ elementId: 'M1', volumeDb: act.volumeDb }] },
        expectations: [
          {
            label: `agent's mix of M1 to ${act.volumeDb} dB`,
            project: null,
            entry: true,
            detect: (view) => view.base.M1?.volume === act.volumeDb,
            apply: (state) => void (state.base.M1!.volume = act.volumeDb),
          },
        ],
      };
    case 'create':
      return {
        method: 'createProject',
        args: { name: act.name },
        expectations: [{ label: `agent's new project ${act.name}`, project: null, entry: false, detect: (view) => !model.states.has(view.id) && view.name === act.name, opens: (view) => ({ ...EMPTY(act.name), base: view.base.bg ? { bg: view.base.bg } : {}, canvas: view.canvas }) }],
      };
    case 'open': {
      const target = projectIdOf(act.project);
      if (!target) return null;
      // Seen once the editor shows the project while the model has another open; opening the open
      // project again shows nothing and is taken when it is answered.
      return {
        method: 'openProject',
        args: { id: target },
        expectations: [{ label: `agent opens ${act.project}`, project: null, entry: false, detect: (view) => view.id === target && model.openId !== target, opens: () => model.states.get(target)! }],
      };
    }
    case 'bad-write':
      return { method: 'applyTimeline', args: oneClip(act.slot, act.past ? { sourceStart: 999 } : { volumeDb: 999 }), expectations: [] };
    case 'blank-goal':
      return { method: act.method, args: { goal: act.goal, reviewIterations: 1, applyRevisedPlan: true, autoPlayPreview: false }, expectations: [] };
    case 'open-missing':
      return { method: 'openProject', args: { id: 'no-such-project' }, expectations: [] };
    case 'import': {
      // A slow file takes the page longer to read than the engine lets the call run.
      const names = Array.from({ length: act.count }, (_, i) => `${act.tag}-${act.slow ? 'slow-' : ''}${i + 1}.mp4`);
      const sizes = names.map((_, i) => 300 + 97 * i);
      // The second file of three the store refuses (or, in the wide world, keeps short or not at all): the call is refused whole and none of it is kept.
      const refused = act.count === 3 && !act.slow ? names[1] : undefined;
      const media = names.map((name, i) => ({ name, mimeType: 'video/mp4', base64: agentFile({ type: 'video', duration: 6, width: 640, height: 360 }, sizes[i]!, name === refused && (act.kept ?? 'store')) }));
      const kept = names.filter((n) => n !== refused);
      return {
        method: 'importMedia',
        args: { media },
        storeRefuses: refused !== undefined,
        expectations: [mediaArrive(run, `agent's import ${act.tag}`, kept, sizes.filter((_, i) => names[i] !== refused))],
      };
    }
    case 'project': {
      const name = `${act.tag}.mp4`;
      const at = slotSeconds(act.slot);
      return {
        method: 'applyProject',
        args: {
          media: [{ id: act.tag, name, mimeType: 'video/mp4', base64: agentFile({ type: 'video', duration: 6, width: 640, height: 360 }, 512) }],
          timeline: { main: [{ mediaId: act.tag, timelineStart: at, duration: 2 }] },
          captions: [{ text: `字幕${act.tag}`, startTime: at, duration: 2 }],
        },
        // The timeline and the caption are two steps of one turn.
        expectations: [mediaArrive(run, `agent's project media ${act.tag}`, [name], [512]), clipsArrive(`agent's project clip and caption ${act.tag}`, act.tag, 2, 2)],
      };
    }
    case 'bgm': {
      const name = `${act.tag}.mp3`;
      return {
        method: 'applyBgm',
        args: { base64: agentFile({ type: 'audio', duration: 30 }, 640), name, mimeType: 'audio/mpeg', timelineStart: slotSeconds(act.slot), duration: 4, loop: false },
        expectations: [mediaArrive(run, `agent's music ${act.tag}`, [name], [640]), clipsArrive(`agent's music clip ${act.tag}`, act.tag, 1)],
      };
    }
    case 'captions':
      return {
        method: 'replaceCaptionsFromNativeAudio',
        args: { clearExistingTextTracks: false },
        heard: `字幕${act.tag}`,
        expectations: [clipsArrive(`agent's captions ${act.tag}`, act.tag, 1)],
      };
    case 'srt':
      return {
        method: 'importSrt',
        args: { srtText: srtOf(act.tag), fileName: `${act.tag}.srt` },
        expectations: [clipsArrive(`agent's srt captions ${act.tag}`, act.tag, 1)],
      };
    case 'review':
      return {
        method: 'reviewAiEditingCut',
        // Laid beside what is there (not in place of the timeline), so the person's clips stay to be worked on.
        args: { goal: '审片：节奏更紧凑', applyRevisedPlan: true, replaceTimeline: false, autoPlayPreview: false },
        expectations: [
          {
            label: "agent's revised cut",
            project: null,
            entry: true,
            // The revised cut is the planner's: seen as an agent's change of the timeline while this call runs, taken as shown and followed until it is answered.
            detect: (view) => {
              const state = model.states.get(view.id);
              return !!state && run.world.agentChanging() && run.world.runningCall() === id && digest({ ...state, base: view.base, extras: view.extras }) !== digest(state);
            },
            apply: (state, view) => void Object.assign(state, { base: structuredClone(view.base), extras: structuredClone(view.extras), canvas: view.canvas }),
            follows: true,
          },
        ],
      };
    case 'workflow':
      return {
        method: 'runAiEditingWorkflow',
        args: { goal: '做一条产品介绍粗剪', reviewIterations: 1, autoPlayPreview: false },
        expectations: [
          {
            label: "agent's rough cut",
            project: null,
            entry: true,
            steps: 3,
            // The cut turns the canvas vertical and lays a timeline of its own (which may be the one there).
            // On a canvas an earlier cut turned vertical, only an agent's change is taken for it: the
            // person's edit or media landing meanwhile change the timeline too, and are not the cut.
            detect: (view) => {
              const state = model.states.get(view.id);
              if (view.canvas !== WORKFLOW_CANVAS || !state) return false;
              return state.canvas !== WORKFLOW_CANVAS || (run.world.agentChanging() && digest({ ...state, base: view.base, extras: view.extras }) !== digest(state));
            },
            // The cut is the planner's: it is taken as shown, and followed until the call is answered (its review may lay it again).
            apply: (state, view) => void Object.assign(state, { base: structuredClone(view.base), extras: structuredClone(view.extras), canvas: view.canvas }),
            follows: true,
          },
        ],
      };
  }
}

/** Whether a project's main track has room for [start, end) (seconds): nothing there, nor a clip an agent's call under way is to place. */
export function roomFree(state: ProjectState, span: { start: number; end: number }, pending: ReadonlyArray<{ start: number; end: number }>): boolean {
  const taken = [
    ...Object.values(state.base).filter((b) => b?.track === mainTrackOf(state)).map((b) => ({ start: b!.start, end: b!.start + b!.dur })),
    ...state.extras.filter((e) => e.track === mainTrackOf(state)).map((e) => ({ start: e.start, end: e.start + e.dur })),
    ...pending,
  ];
  return taken.every((t) => t.end <= span.start + 1e-6 || t.start >= span.end - 1e-6);
}

/** The id of the main track: the track M1 is on (the fixture's), else none. */
export const mainTrackOf = (state: ProjectState) => state.base.M1?.track ?? state.base.M2?.track ?? 'main';

export type { Model };
