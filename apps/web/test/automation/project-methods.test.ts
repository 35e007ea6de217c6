import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NO_CURRENT_PROJECT_CODE, NO_CURRENT_PROJECT_TEXT } from '@/editor/ai-editing/automation/no-current-project';
import { STORAGE_FULL_TOAST } from '@/editor/storage/storage-failure';
import { createZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { validateSnapshot } from '@/editor/ai-editing/automation/validation';
import { MAX_PROJECT_NAME } from '@/editor/ai-editing/automation/list-bounds';
import { MAX_PROJECT_NAME_CHARS, UNTITLED_PROJECT_NAME } from '@/model/project/project-name';
import type { ZentuAiElementSnapshot, ZentuAiProjectSnapshot } from '@/editor/ai-editing/automation/types';
import { EditorCore } from '@/editor/core/editor-core';
import type { EditorStorage } from '@/editor/storage/editor-storage';
import { registerTestDefinitions, setTracks, text, track, video, image, VIDEO_ASSET, IMAGE_ASSET, S } from '../core/fixtures';
import { installWindow, recordWindowEvents, setupBridgeEditor } from './helpers';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('project reads and lifecycle', () => {
  let editor: EditorCore;
  let bridge: ZentuAiBridge;
  let events: string[];
  beforeEach(async () => {
    const win = installWindow();
    events = recordWindowEvents(win);
    editor = setupBridgeEditor();
    await editor.project.saveCurrentProject();
    bridge = createZentuAiBridge({ editor });
  });

  it('creates "Untitled Project" by default, lists newest first, and opens by id; the project left is not written again', async () => {
    const before = (await bridge.listProjects()).find((p) => p.name === 'Test')!.updatedAt;
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2026, 0, 1));
    const created = await bridge.createProject();
    expect(created).toMatchObject({ name: 'Untitled Project', isCurrent: true, durationSeconds: 0 });
    expect(created.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(events).toEqual(['projectChanged:Untitled Project', 'projectLoaded:Untitled Project']);

    vi.setSystemTime(Date.UTC(2026, 0, 2));
    const named = await bridge.createProject({ name: '口播' });
    const list = await bridge.listProjects();
    expect(list.map((p) => p.name).sort()).toEqual(['Test', 'Untitled Project', '口播']);
    expect(list.filter((p) => p.isCurrent).map((p) => p.id)).toEqual([named.id]);
    const times = list.map((p) => Date.parse(p.updatedAt));
    expect(times).toEqual([...times].sort((a, b) => b - a));
    expect(list.find((p) => p.name === 'Test')?.updatedAt).toBe(before);
    expect(list.find((p) => p.name === 'Untitled Project')?.updatedAt).toBe(new Date(Date.UTC(2026, 0, 1)).toISOString());

    events.length = 0;
    const opened = await bridge.openProject({ id: created.id });
    expect(opened.id).toBe(created.id);
    expect(events).toEqual(['projectChanged:Untitled Project', 'projectLoaded:Untitled Project']);
    events.length = 0;
    await bridge.openProject({ id: created.id });
    expect(events).toEqual(['projectLoaded:Untitled Project']);
    // An id that names no stored project is the caller's mistake: its code makes the desktop answer 404.
    await expect(bridge.openProject({ id: 'nope' })).rejects.toMatchObject({ message: 'Project with id nope not found', code: 'project_not_found' });
    expect(editor.project.getActive().metadata.id).toBe(created.id);
    expect(named.id).not.toBe(created.id);
  });

  it('a failed creation is reported and dispatches nothing', async () => {
    const storage = (editor.services.storage as EditorStorage).storage;
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const toast = vi.spyOn(editor.services.toast, 'error');
    const save = storage.saveProject.bind(storage);
    storage.saveProject = async (args) => {
      if (args.project.metadata.name === 'x') throw new Error('disk full');
      return save(args);
    };
    events.length = 0;
    const open = editor.project.getActive().metadata.id;
    await expect(bridge.createProject({ name: 'x' })).rejects.toMatchObject({ code: 'storage_full' });
    expect(toast).toHaveBeenCalledWith(STORAGE_FULL_TOAST, undefined);
    expect(events).toEqual([]);
    // The project open before stays open, and nothing of the new one is listed.
    expect(editor.project.getActive().metadata.id).toBe(open);
    expect((await bridge.listProjects()).map((p) => p.name)).not.toContain('x');
    errors.mockRestore();
  });

  it('refuses a project name no project may take before anything happens, and takes one at the bound', async () => {
    const listed = await bridge.listProjects();
    const open = editor.project.getActive().metadata.id;
    events.length = 0;
    for (const [name, message] of [
      ['x'.repeat(1_900_000), 'createProject name must hold at most 100 characters (got 1900000)'],
      ['a\u0000b', 'createProject name must hold no control character (got U+0000 at character 2)'],
      ['第一行\n第二行', 'createProject name must hold no control character (got U+000A at character 4)'],
    ]) {
      await expect(bridge.createProject({ name })).rejects.toMatchObject({ code: 'invalid_argument', message });
    }
    expect(await bridge.listProjects()).toEqual(listed);
    expect(editor.project.getActive().metadata.id).toBe(open);
    expect(events).toEqual([]);
    expect(MAX_PROJECT_NAME).toBe(MAX_PROJECT_NAME_CHARS);
    const longest = '剪'.repeat(MAX_PROJECT_NAME);
    await expect(bridge.createProject({ name: longest })).resolves.toMatchObject({ name: longest });
  });

  it.each([
    ['empty', ''],
    ['white space', ' \t\u3000 '],
    ['invisible', '\u200b\u200d\u2060\ufeff\u00ad'],
  ])('a new project given an %s name is called as an unnamed one, in the list too', async (_case, name) => {
    const made = await bridge.createProject({ name });
    expect(made.name).toBe(UNTITLED_PROJECT_NAME);
    expect((await bridge.listProjects()).find((p) => p.id === made.id)?.name).toBe(UNTITLED_PROJECT_NAME);
    // A name that shows is kept as given, its spaces too.
    expect((await bridge.createProject({ name: ' 口播 ' })).name).toBe(' 口播 ');
  });

  it("the current project's update time follows each save of an edit, as the list's does", async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    for (const day of [3, 4]) {
      vi.setSystemTime(Date.UTC(2026, 0, day));
      editor.scenes.renameScene({ sceneId: editor.scenes.getActiveScene().id, name: `day ${day}` });
      await editor.save.flush();
      const listed = (await bridge.listProjects()).find((p) => p.isCurrent)!;
      expect(bridge.getCurrentProject().updatedAt).toBe(new Date(Date.UTC(2026, 0, day)).toISOString());
      expect(listed.updatedAt).toBe(bridge.getCurrentProject().updatedAt);
    }
  });

  it('every read needs an active project', async () => {
    editor.project.closeProject();
    const refusal = { code: NO_CURRENT_PROJECT_CODE, message: NO_CURRENT_PROJECT_TEXT };
    expect(() => bridge.getCurrentProject()).toThrow(NO_CURRENT_PROJECT_TEXT);
    expect(() => bridge.getProjectSnapshot()).toThrow(NO_CURRENT_PROJECT_TEXT);
    await expect(bridge.validateProject()).rejects.toMatchObject(refusal);
  });

  it('a change without an active project is refused', async () => {
    editor.project.closeProject();
    await expect(bridge.applyTimeline({})).rejects.toMatchObject({ code: NO_CURRENT_PROJECT_CODE, message: NO_CURRENT_PROJECT_TEXT });
  });

  it('snapshot follows unsaved edits while the summary shows the last save', () => {
    editor.media.setAssets({ assets: [VIDEO_ASSET, IMAGE_ASSET] });
    setTracks(editor, {
      main: [video('v1', 0, 4, { trimStart: 1 * S, sourceDuration: 30 * S, trimEnd: 25 * S })],
      overlay: [track('t', 'text', [text('cap', 1, 2)])],
    });
    const snap = bridge.getProjectSnapshot();
    expect(snap.project.durationSeconds).toBe(4);
    expect(bridge.getCurrentProject().durationSeconds).toBe(0);
    expect(snap.timeline.main[0]).toMatchObject({
      elementId: 'v1',
      mediaId: 'm-video',
      startSeconds: 0,
      durationSeconds: 4,
      sourceStartSeconds: 1,
      sourceEndSeconds: 5,
      sourceAudioEnabled: true,
      muted: false,
      volumeDb: 0,
    });
    expect(snap.timeline.overlay[0]).toMatchObject({ type: 'text', text: 'Default text', strokeColor: '#000000', strokeWidth: 0 });
    expect(snap.media[0]).toMatchObject({ id: 'm-video', sourceType: 'stored', sizeBytes: 0, fingerprint: 'v.mp4:video:0:0:30:1280:720' });
    expect(snap.media[1].fingerprint).toBe('i.png:image:0:0::800:600');
  });
});

function el(partial: Partial<ZentuAiElementSnapshot> & { type: string; startSeconds: number; durationSeconds: number }): ZentuAiElementSnapshot {
  return { trackId: 't', elementId: 'e', name: '', sourceStartSeconds: 0, ...partial };
}

function snapshot(duration: number, timeline: Partial<ZentuAiProjectSnapshot['timeline']>, media: ZentuAiProjectSnapshot['media'] = []): ZentuAiProjectSnapshot {
  return {
    project: { id: 'p', name: 'p', canvasSize: { width: 1920, height: 1080 }, durationSeconds: duration },
    media,
    timeline: { main: [], audio: [], overlay: [], ...timeline },
  };
}

describe('validation', () => {
  it('an empty project gives zeros and the four basic warnings in order', () => {
    const result = validateSnapshot(snapshot(0, {}));
    expect(result).toMatchObject({ durationSeconds: 0, visualCoverageRatio: 0, longestVisualGapSeconds: 0, subtitleCoverageRatio: 0 });
    expect(result.warnings).toEqual([
      'Project duration is zero.',
      'No main video clips found.',
      'No audio clips found and native video audio is muted.',
      'No subtitle clips found.',
    ]);
  });

  it('measures coverage and gaps: merged touching ranges, ranges past the end ignored', () => {
    const main = [
      el({ type: 'image', startSeconds: 0, durationSeconds: 4 }),
      el({ type: 'image', startSeconds: 5, durationSeconds: 5 }),
      el({ type: 'image', startSeconds: 12, durationSeconds: 1 }),
    ];
    const result = validateSnapshot(snapshot(10, { main }));
    expect(result.visualCoverageRatio).toBe(1); // 9 s + 1 s beyond the end, capped at 1
    const gap = validateSnapshot(snapshot(10, { main: main.slice(0, 2) }));
    expect(gap.visualCoverageRatio).toBe(0.9);
    expect(gap.longestVisualGapSeconds).toBe(1);
    expect(gap.warnings).toContain('Main visual track has a 1.0s gap.');
    const touching = validateSnapshot(
      snapshot(8, {
        overlay: [el({ type: 'text', text: 'a', startSeconds: 0, durationSeconds: 2 }), el({ type: 'text', text: 'b', startSeconds: 2, durationSeconds: 2 })],
      }),
    );
    expect(touching.subtitleCoverageRatio).toBe(0.5);
    expect(touching.longestSubtitleGapSeconds).toBe(4);
  });

  it.each([
    ['AI BGM', 'AI Audio', true],
    ['背景音乐', 'Audio', true],
    ['song', 'my-bgm', true],
    ['bgmusic', 'Audio', false],
    ['voice', 'Narration', false],
  ])('audio named %s on track %s counts as background music: %s', (name, trackName, expected) => {
    const result = validateSnapshot(snapshot(4, { audio: [el({ type: 'audio', name, trackName, startSeconds: 0, durationSeconds: 4 })] }));
    expect(result.bgmClipCount).toBe(expected ? 1 : 0);
  });

  it('flags loud background music over narration, B-roll source audio and missing media', () => {
    const media = [{ id: 'v', name: 'v', type: 'video' as const, hasAudio: true, sizeBytes: 1, sourceType: 'stored' as const, fingerprint: '' }];
    const result = validateSnapshot(
      snapshot(
        10,
        {
          main: [el({ type: 'video', mediaId: 'v', sourceAudioEnabled: true, startSeconds: 0, durationSeconds: 10 })],
          overlay: [el({ type: 'video', mediaId: 'gone', sourceAudioEnabled: true, startSeconds: 2, durationSeconds: 2 })],
          audio: [
            el({ type: 'audio', name: 'BGM', volumeDb: -12, startSeconds: 0, durationSeconds: 10 }),
            el({ type: 'audio', name: 'bgm quiet', startSeconds: 0, durationSeconds: 10 }),
          ],
        },
        media,
      ),
    );
    expect(result).toMatchObject({
      brollSourceAudioEnabledCount: 1,
      audibleVideoSourceAudioEnabledCount: 2,
      bgmClipCount: 2,
      loudBgmClipCount: 1,
      possibleBgmVoiceConflictCount: 2,
      missingMedia: ['gone'],
      allVideoSourceAudioMuted: false,
    });
    expect(result.warnings).toEqual([
      'Missing media: gone',
      'Some video clips still have source audio enabled.',
      'Subtitle coverage is low (0%).',
      '1 B-roll video clip(s) still have source audio enabled.',
      '1 BGM clip(s) are louder than -14 dB; lower them before export.',
      'BGM overlaps audible narration and may mask the voice; enable ducking or reduce volume.',
      'No subtitle clips found.',
    ].sort((a, b) => order(a) - order(b)));
  });
});

const ORDER = ['Project duration', 'No main', 'No audio', 'No subtitle', 'Missing media', 'Some video', 'Main visual', 'Subtitle coverage', 'Audible', 'B-roll', 'BGM clip', 'BGM overlaps'];
function order(text: string): number {
  return ORDER.findIndex((prefix) => text.includes(prefix));
}

describe('validation through the bridge', () => {
  it('reads the live timeline', async () => {
    installWindow();
    const editor = setupBridgeEditor();
    editor.media.setAssets({ assets: [IMAGE_ASSET] });
    setTracks(editor, { main: [image('a', 0, 4), image('b', 5, 5)] });
    const result = await createZentuAiBridge({ editor }).validateProject();
    expect(result.visualCoverageRatio).toBe(0.9);
    expect(result.mainTrackCount).toBe(2);
  });
});
