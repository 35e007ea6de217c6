/**
 * The checks of each agent write that need no project state (the shape of its arguments, their
 * bounds), run as the call arrives at the editor's gate, before it waits there: a call that will be
 * refused is refused at once, even behind the person's held gesture, and ends nothing. Each check is
 * the method's own, so the refusal is the one the method gives; the method checks again as it runs.
 */
import { captionCuesFrom, checkApplyProjectInput } from './apply-project-input';
import { checkAudioMixInput } from './audio-mix';
import { argumentsRecord, isRecord } from './input';
import { CLIP_TIME_KEYS, checkGainDb, checkTimelineInput, checkTimelineSeconds } from './input-limits';
import { readExportOptions } from './export-project';
import { readImportArgs } from './import-media';
import { readSrtInput } from './native-captions';
import { checkSourceOrder } from './source-range';
import { checkTransitionsInput } from './transitions';
import { ZentuAiInputError } from './input';

const needsGoal = (method: string) => (args: unknown) => {
  const goal = isRecord(args) && typeof args.goal === 'string' ? args.goal : '';
  if (goal.trim() === '') throw new ZentuAiInputError(`${method} requires a non-empty goal.`);
};

/**
 * The pre-checks by method: each throws the method's own refusal, or returns. An export refuses
 * options with an answer, not a throw: its pre-check returns that answer (`{ answer }`).
 */
export const GATE_PRE_CHECKS: Readonly<Record<string, (args: unknown) => void | { answer: unknown }>> = {
  importMedia: (args) => void readImportArgs(args),
  applyTimeline: (args) => void checkTimelineInput(argumentsRecord('applyTimeline', args)),
  applyProject: (args) => {
    const input = argumentsRecord('applyProject', args);
    checkApplyProjectInput(input);
    // Stacking is counted here among the call's own captions; those on the timeline are counted as it runs.
    captionCuesFrom(input);
  },
  applyBgm: (args) => {
    const input = argumentsRecord('applyBgm', args);
    for (const key of CLIP_TIME_KEYS) checkTimelineSeconds(key, input[key]);
    for (const key of ['volumeDb', 'duckingVolumeDb'] as const) checkGainDb(key, input[key], 'keep');
    checkSourceOrder('', input);
  },
  applyAudioMix: (args) => void checkAudioMixInput(args),
  applyTransitions: (args) => void checkTransitionsInput(args),
  replaceCaptionsFromNativeAudio: (args) => void argumentsRecord('replaceCaptionsFromNativeAudio', args),
  importSrt: (args) => void readSrtInput(args),
  exportProject: (args) => {
    const { refused } = readExportOptions(args);
    if (refused) return { answer: refused };
  },
  runAiEditingWorkflow: needsGoal('runAiEditingWorkflow'),
  reviewAiEditingCut: needsGoal('reviewAiEditingCut'),
};
