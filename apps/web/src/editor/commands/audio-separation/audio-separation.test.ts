import { beforeEach, describe, expect, it } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import type { AudioElement, TimelineElement, VideoElement } from '@/model/timeline/types';
import { S, setTracks, setupEditor, tracksOf, video, VIDEO_ASSET } from '../../../../test/core/fixtures';
import {
  canExtractSourceAudio,
  canRecoverSourceAudio,
  canToggleSourceAudio,
  doesElementHaveEnabledAudio,
  getSourceAudioActionLabel,
} from '../../../model/timeline/audio-separation/rules';

const volumeKeys = {
  volume: {
    keys: [
      { id: 'k1', time: 0, value: -6, segmentToNext: 'linear' as const },
      { id: 'k2', time: 2 * S, value: -20, segmentToNext: 'linear' as const },
    ],
  },
  opacity: { keys: [{ id: 'o1', time: 0, value: 1, segmentToNext: 'linear' as const }] },
};

describe('audio separation', () => {
  let editor: EditorCore;
  const mainId = () => tracksOf(editor).main.id;
  const theVideo = () => tracksOf(editor).main.elements[0] as VideoElement;
  const separated = () => tracksOf(editor).audio.flatMap((t) => t.elements) as AudioElement[];
  const toggle = () => editor.timeline.toggleSourceAudioSeparation({ trackId: mainId(), elementId: 'v1' });

  beforeEach(() => {
    editor = setupEditor();
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
  });

  it('extracts a video\'s sound with its volume and volume keyframes, and recovers it without removing the copy', () => {
    setTracks(editor, { main: [video('v1', 3, 5, { params: { volume: -6 }, animations: volumeKeys })] });
    expect(getSourceAudioActionLabel(theVideo())).toBe('提取音频');
    toggle();
    expect(theVideo().isSourceAudioEnabled).toBe(false);
    expect(doesElementHaveEnabledAudio(theVideo(), VIDEO_ASSET)).toBe(false);
    expect(getSourceAudioActionLabel(theVideo())).toBe('恢复音频');
    const [audio] = separated();
    expect(audio).toMatchObject({ type: 'audio', sourceType: 'upload', mediaId: 'm-video', name: 'v1', startTime: 3 * S, duration: 5 * S });
    expect(audio.params).toEqual({ volume: -6, muted: false });
    expect(Object.keys(audio.animations!)).toEqual(['volume']);
    const keys = (audio.animations!.volume as unknown as { keys: Array<{ id: string; value: number }> }).keys;
    expect(keys.map((k) => k.value)).toEqual([-6, -20]);
    expect(keys.map((k) => k.id)).not.toContain('k1');
    expect(keys.map((k) => k.id)).not.toContain('k2');
    expect(canExtractSourceAudio(theVideo(), VIDEO_ASSET)).toBe(false);

    toggle(); // the second toggle recovers instead of extracting again
    expect(theVideo().isSourceAudioEnabled).toBe(true);
    expect(separated()).toHaveLength(1);
  });

  it('undo removes the separated element with its new track and re-enables the video\'s sound', () => {
    setTracks(editor, { main: [video('v1', 0, 4)] });
    const before = tracksOf(editor);
    toggle();
    expect(tracksOf(editor).audio).toHaveLength(1);
    editor.command.undo();
    expect(tracksOf(editor)).toBe(before);
    expect(theVideo().isSourceAudioEnabled).not.toBe(false);
  });

  it('a muted video gives a muted element; a retime is copied', () => {
    setTracks(editor, { main: [video('v1', 0, 4, { params: { muted: true }, retime: { rate: 2, maintainPitch: true } })] });
    toggle();
    expect(separated()[0].params).toEqual({ volume: 0, muted: true });
    expect(separated()[0].retime).toEqual({ rate: 2, maintainPitch: true });
    expect(separated()[0].animations).toBeUndefined();
  });

  it.each([
    ['a video with audio', {}, { hasAudio: true }, true, false],
    ['a video whose asset has no audio', {}, { hasAudio: false }, false, false],
    ['a video whose asset is missing', {}, null, false, false],
    ['a separated video', { isSourceAudioEnabled: false }, { hasAudio: true }, false, true],
  ])('%s', (_name, extra, asset, extract, recover) => {
    const element = video('v1', 0, 1, extra) as TimelineElement;
    expect(canExtractSourceAudio(element, asset)).toBe(extract);
    expect(canRecoverSourceAudio(element)).toBe(recover);
    expect(canToggleSourceAudio(element, asset)).toBe(extract || recover);
  });

  it('leaves a video without audio alone', () => {
    editor.media.setAssets({ assets: [{ ...VIDEO_ASSET, hasAudio: false }] });
    setTracks(editor, { main: [video('v1', 0, 4)] });
    const before = tracksOf(editor);
    toggle();
    expect(tracksOf(editor)).toBe(before);
  });
});
