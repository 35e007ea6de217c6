// Turns loosely typed agent arguments of a polled bridge call into the exact input records of the
// bridge methods (the page-side poller's table). Members not named are dropped.
import { floatToFrameRate } from '@/base/fps/utils';
import { aiEditingPlanSchema } from '../jobs/schemas';
import { BRIDGE_METHODS, type BridgeRecordArgsMethodName } from './bridge-methods.generated';

type Args = Record<string, unknown>;

export const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
export function requiredText(args: Args, name: string): string {
  const v = args[name];
  if (typeof v === 'string' && v !== '') return v;
  throw new Error(`缺少必填参数: ${name}`);
}
export const number = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
export const optionalNumber = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
export const flag = (v: unknown): boolean | undefined => (typeof v === 'boolean' ? v : undefined);
export const object = (v: unknown): Args | undefined => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Args) : undefined);

/** Drops members whose value is undefined so that absent stays absent. */
function compact<T extends Args>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined)) as T;
}

const objects = (v: unknown): Args[] => (Array.isArray(v) ? v.filter((x): x is Args => object(x) !== undefined) : []);
const strings = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : undefined);
const oneOf = <T extends string>(v: unknown, values: readonly T[]): T | undefined => (values as readonly unknown[]).includes(v) ? (v as T) : undefined;

const LANGUAGES = ['auto', 'en', 'es', 'it', 'fr', 'de', 'pt', 'ru', 'ja', 'zh'] as const;
const MODELS = ['whisper-tiny', 'whisper-small', 'whisper-medium', 'whisper-large-v3-turbo'] as const;

function mediaList(v: unknown) {
  return objects(v).map((m) =>
    compact({
      id: text(m.id),
      name: text(m.name) ?? 'media',
      type: oneOf(m.type, ['video', 'audio', 'image'] as const),
      base64: text(m.base64),
      url: text(m.url),
      localPath: text(m.localPath),
      localMediaToken: text(m.localMediaToken),
      tauriPath: text(m.tauriPath),
      mimeType: text(m.mimeType),
    }),
  );
}

function clipList(v: unknown) {
  return objects(v).map((c) =>
    compact({
      mediaId: requiredText(c, 'mediaId'),
      sourceStart: number(c.sourceStart, 0),
      sourceEnd: number(c.sourceEnd, 0),
      timelineStart: number(c.timelineStart, number(c.start, 0)),
      start: number(c.start, 0),
      duration: number(c.duration, 0),
      volumeDb: number(c.volumeDb, 0),
      volume: number(c.volume, 1),
      muted: flag(c.muted),
      mutedSourceAudio: flag(c.mutedSourceAudio),
      sourceAudioEnabled: flag(c.sourceAudioEnabled),
    }),
  );
}

function captionList(v: unknown) {
  return objects(v).map((c) =>
    compact({
      text: requiredText(c, 'text'),
      startTime: number(c.startTime, number(c.start, 0)),
      start: number(c.start, 0),
      duration: number(c.duration, 0),
      style: object(c.style),
      role: text(c.role),
      source: text(c.source),
      isSpeech: flag(c.isSpeech),
    }),
  );
}

function canvas(v: unknown) {
  const o = object(v);
  return o ? { width: number(o.width, 1440), height: number(o.height, 1080) } : undefined;
}

function timeline(v: unknown) {
  const o = object(v) ?? {};
  return { main: clipList(o.main), audio: clipList(o.audio) };
}

const transcription = (a: Args) => ({ language: oneOf(a.language, LANGUAGES), modelId: oneOf(a.modelId, MODELS) });

/** Methods that take no input: the table's rows with args "none". */
export const NO_INPUT_METHODS = new Set<string>(BRIDGE_METHODS.filter((row) => row.args === 'none').map((row) => row.name));

// One normaliser for each row of the table whose args are a record: the generated name type makes
// a row missing here, or a name no row has, a type error.
const NORMALIZERS: { [method in BridgeRecordArgsMethodName]: (a: Args) => Args } = {
  createProject: (a) => compact({ name: text(a.name) }),
  openProject: (a) => ({ id: requiredText(a, 'id') }),
  importMedia: (a) => ({ media: mediaList(a.media) }),
  applyTimeline: (a) =>
    compact({ canvasSize: canvas(a.canvasSize), timeline: timeline(a.timeline), clearTimeline: flag(a.clearTimeline), muteAllVideoSourceAudio: flag(a.muteAllVideoSourceAudio) }),
  applyProject: (a) =>
    compact({
      projectId: text(a.projectId),
      canvasSize: canvas(a.canvasSize),
      media: mediaList(a.media),
      timeline: timeline(a.timeline),
      captions: captionList(a.captions),
      srtText: text(a.srtText),
      srtFileName: text(a.srtFileName),
      subtitleStyle: object(a.subtitleStyle),
      muteAllVideoSourceAudio: flag(a.muteAllVideoSourceAudio),
      clearTimeline: flag(a.clearTimeline),
    }),
  applyBgm: (a) =>
    compact({
      mediaId: text(a.mediaId), name: text(a.name), url: text(a.url), tauriPath: text(a.tauriPath), localPath: text(a.localPath),
      base64: text(a.base64), mimeType: text(a.mimeType),
      start: optionalNumber(a.start), timelineStart: optionalNumber(a.timelineStart), duration: optionalNumber(a.duration),
      sourceStart: optionalNumber(a.sourceStart), sourceEnd: optionalNumber(a.sourceEnd), volumeDb: optionalNumber(a.volumeDb),
      loop: flag(a.loop), fadeInSeconds: optionalNumber(a.fadeInSeconds), fadeOutSeconds: optionalNumber(a.fadeOutSeconds),
      ducking: flag(a.ducking), duckingVolumeDb: optionalNumber(a.duckingVolumeDb),
    }),
  applyAudioMix: (a) => ({
    updates: objects(a.updates).map((u) =>
      compact({
        elementId: text(u.elementId),
        elementIds: strings(u.elementIds),
        mediaId: text(u.mediaId),
        track: oneOf(u.track, ['main', 'audio', 'all'] as const),
        volumeDb: optionalNumber(u.volumeDb),
        muted: flag(u.muted),
        sourceAudioEnabled: flag(u.sourceAudioEnabled),
        fadeInSeconds: optionalNumber(u.fadeInSeconds),
        fadeOutSeconds: optionalNumber(u.fadeOutSeconds),
      }),
    ),
  }),
  applyTransitions: (a) =>
    compact({
      type: oneOf(a.type, ['crossfade'] as const),
      durationSeconds: optionalNumber(a.durationSeconds),
      applyTo: oneOf(a.applyTo, ['all', 'selection'] as const),
      pairs: Array.isArray(a.pairs)
        ? objects(a.pairs).map((p) => compact({ fromElementId: text(p.fromElementId), toElementId: text(p.toElementId), durationSeconds: optionalNumber(p.durationSeconds) }))
        : undefined,
    }),
  exportProject: (a) => {
    const o = object(a.options) ?? a;
    return compact({
      options: {
        format: o.format === 'webm' ? 'webm' : 'mp4',
        quality: oneOf(o.quality, ['low', 'medium', 'high', 'very_high'] as const) ?? 'high',
        fps: floatToFrameRate(number(o.fps, 30)),
        includeAudio: flag(o.includeAudio) ?? true,
      },
      download: flag(a.download),
    });
  },
  setAllVideoSourceAudio: (a) => ({ enabled: flag(a.enabled) ?? true }),
  replaceCaptionsFromNativeAudio: (a) => compact({ clearExistingTextTracks: flag(a.clearExistingTextTracks), ...transcription(a), style: object(a.style) }),
  importSrt: (a) => compact({ srtText: requiredText(a, 'srtText'), fileName: text(a.fileName), style: object(a.style) }),
  loginMorviCloud: (a) => ({ username: requiredText(a, 'username'), password: requiredText(a, 'password') }),
  uploadMediaToMorviCloud: (a) => compact({ mediaIds: strings(a.mediaIds), all: flag(a.all) }),
  requestCloudVideoAdvice: (a) => compact({ mediaId: requiredText(a, 'mediaId'), goal: text(a.goal) }),
  auditNarrationAssets: (a) =>
    compact({
      mediaIds: strings(a.mediaIds), ...transcription(a), transcriptionTimeoutMs: optionalNumber(a.transcriptionTimeoutMs),
      includeCloudAdvice: flag(a.includeCloudAdvice), goal: text(a.goal),
    }),
  runAiEditingWorkflow: (a) =>
    compact({
      goal: requiredText(a, 'goal'), script: text(a.script), replaceTimeline: flag(a.replaceTimeline), autoPlayPreview: flag(a.autoPlayPreview),
      reviewIterations: optionalNumber(a.reviewIterations), applyReviewPlan: flag(a.applyReviewPlan), ...transcription(a),
      transcriptionTimeoutMs: optionalNumber(a.transcriptionTimeoutMs), transcriptOverrides: Array.isArray(a.transcriptOverrides) ? a.transcriptOverrides : undefined,
      aiAgentToken: text(a.aiAgentToken),
    }),
  reviewAiEditingCut: (a) => {
    const plan = aiEditingPlanSchema.safeParse(a.currentPlan);
    return compact({
      goal: requiredText(a, 'goal'), script: text(a.script), currentPlan: plan.success ? plan.data : undefined,
      assetSummaries: Array.isArray(a.assetSummaries) ? a.assetSummaries : undefined,
      previewFrames: Array.isArray(a.previewFrames) ? a.previewFrames : undefined,
      exportValidation: object(a.exportValidation), applyRevisedPlan: flag(a.applyRevisedPlan), replaceTimeline: flag(a.replaceTimeline),
      autoPlayPreview: flag(a.autoPlayPreview), aiAgentToken: text(a.aiAgentToken),
    });
  },
};

/** The input record of a bridge method; fails with "未知的 Bridge 方法: {method}" for names not in the table. */
export function normalizeBridgeInput(method: string, args: Args): Args | null {
  if (NO_INPUT_METHODS.has(method)) return null;
  const normalize = Object.hasOwn(NORMALIZERS, method) ? NORMALIZERS[method as BridgeRecordArgsMethodName] : undefined;
  if (!normalize) throw new Error(`未知的 Bridge 方法: ${method}`);
  return normalize(args);
}
