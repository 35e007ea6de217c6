/**
 * The checks of each agent write that need no change of the project, run as the call arrives at the
 * editor's gate, before it waits there: a call that will be refused is refused at once, even behind
 * the person's held gesture, and ends nothing. Each check is the method's own, so the refusal is the
 * one the method gives; the method checks again as it runs.
 *
 * Besides the shape of the arguments and their bounds, a check may read the media of the call's
 * project (`SeenProject`, only while that project is the open one): reading, never waiting, never
 * changing anything. It refuses early only on what cannot change while the call waits: a medium's
 * kind and length are fixed from its import on, so a clip or music whose source range starts past
 * the end of a medium the project holds, or that would last no time, is refused at once. What the
 * person's operation in flight could still change is left to the method in its turn: the tracks (how
 * deep clips and captions stack with those already there, the room the person's edit takes, the
 * timeline's length that music covers without a `duration`), the elements a mix or a transition names
 * (which are skipped, not refused, when missing) and media not yet in the project (a medium the
 * person is bringing in may arrive meanwhile).
 */
import type { EditorCore } from '@/editor/core/editor-core';
import type { MediaAsset } from '@/model/timeline/types';
import { isBlankText } from '@/base/utils/blank-text';
import type { AgentCall } from './agent-call';
import { captionCuesFrom, checkApplyProjectInput, projectTimelineInput, refusedAs } from './apply-project-input';
import { checkClipsAgainstMedia } from './apply-timeline';
import { checkAudioMixInput } from './audio-mix';
import { checkMusicOfProject, readBgmInput } from './bgm';
import { argumentsRecord, isRecord, presentString } from './input';
import { checkTimelineInput } from './input-limits';
import { readExportOptions } from './export-project';
import { readImportArgs } from './import-media';
import { readSrtInput } from './native-captions';
import { checkTransitionsInput } from './transitions';
import { ZentuAiInputError } from './input';

/** What the checks before the gate may read of the call's project: its media as they are now. */
export interface SeenProject {
  readonly assetOf: (id: string) => MediaAsset | undefined;
}

/**
 * The call's project as the checks before the gate see it, or null when it is not the open one (the
 * gate then refuses the call, or it has no project to read).
 */
export function seenProject(editor: EditorCore, call: Pick<AgentCall, 'isOpen'>): SeenProject | null {
  if (!call.isOpen()) return null;
  let byId: Map<string, MediaAsset> | null = null;
  return { assetOf: (id) => (byId ??= new Map(editor.media.getAssets().map((asset) => [asset.id, asset]))).get(id) };
}

/** A goal that shows nothing (white space, zero-width characters, fillers) is no goal, as the workflows judge it. */
const needsGoal = (method: string) => (args: unknown) => {
  const goal = isRecord(args) && typeof args.goal === 'string' ? args.goal : '';
  if (isBlankText(goal)) throw new ZentuAiInputError(`${method} requires a non-empty goal.`);
};

/** No project to read: media are not known. */
const NOTHING_SEEN: SeenProject = { assetOf: () => undefined };

/**
 * The pre-checks by method: each throws the method's own refusal, or returns. An export refuses
 * options with an answer, not a throw: its pre-check returns that answer (`{ answer }`).
 */
export const GATE_PRE_CHECKS: Readonly<Record<string, (args: unknown, seen?: SeenProject | null) => void | { answer: unknown }>> = {
  importMedia: (args) => void readImportArgs(args),
  applyTimeline: (args, seen) => {
    const input = argumentsRecord('applyTimeline', args);
    checkTimelineInput(input);
    if (seen) checkClipsAgainstMedia(input, seen.assetOf);
  },
  applyProject: (args, seen) => {
    const input = argumentsRecord('applyProject', args);
    checkApplyProjectInput(input);
    // Stacking is counted here among the call's own captions; those on the timeline are counted as it runs.
    captionCuesFrom(input);
    if (!seen) return;
    // Clips naming media the call imports are checked once those are read; a media item's own id shadows the project's.
    const items: unknown[] = Array.isArray(input.media) ? input.media : [];
    const tempIds = new Set(items.map((item) => (isRecord(item) ? presentString(item.id) : undefined)));
    refusedAs(() => checkClipsAgainstMedia(projectTimelineInput(input, {}), (id) => (tempIds.has(id) ? undefined : seen.assetOf(id))));
  },
  applyBgm: (args, seen) => {
    const { input, request } = readBgmInput(args);
    checkMusicOfProject(input, request, (seen ?? NOTHING_SEEN).assetOf);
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
