// The values the page holds to a range instead of refusing are the ones agents are told: the
// capabilities document's ranges (its golden copy, which the native suite keeps equal to the
// document) and the tool schema's texts, checked against what the bridge really does at each end.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { EditorCore } from '@/editor/core/editor-core';
import type { MediaAsset, TimelineElement } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { S, setTracks, track, tracksOf, video } from '../core/fixtures';
import { fixtureProcessor, installWindow, setupBridgeEditor } from './helpers';

const readJson = (relative: string) => JSON.parse(readFileSync(fileURLToPath(new URL(relative, import.meta.url)), 'utf8'));
const capabilities = readJson('../../../desktop/tests/agentdocs/capabilities.golden.json');
const catalogue: Array<{ name: string; inputSchema: { properties: Record<string, { description?: string }> } }> = readJson(
  '../../../desktop/src/mcp/catalogue.json',
);
const described = (tool: string, argument: string) =>
  catalogue.find((t) => t.name === tool)?.inputSchema.properties[argument]?.description ?? '';

const SONG: MediaAsset = deepFreeze({ id: 'song', type: 'audio', name: 'song.mp3', duration: 12 });
const CLIP: MediaAsset = deepFreeze({ id: 'clip', type: 'video', name: 'clip.mp4', duration: 30, hasAudio: true });

afterEach(() => vi.unstubAllGlobals());

let editor: EditorCore;
let bridge: ZentuAiBridge;
beforeEach(() => {
  installWindow();
  editor = setupBridgeEditor();
  editor.media.setAssets({ assets: [SONG, CLIP] });
  bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
});

const music = (): TimelineElement[] => tracksOf(editor).audio.flatMap((t) => t.elements).filter((e) => 'mediaId' in e && e.mediaId === 'song');
const volumeKeys = (e: TimelineElement) =>
  ((e.animations?.volume as { keys: Array<{ time: number; value: number }> } | undefined)?.keys ?? []).map((k) => [k.time / S, k.value]);

/** The level the music is ducked to under speech that covers it whole. */
async function duckedLevel(volumeDb: number, duckingVolumeDb: number): Promise<number> {
  setTracks(editor, { main: [video('speech', 0, 12, { mediaId: 'clip' })] });
  await bridge.applyBgm({ mediaId: 'song', duration: 10, volumeDb, duckingVolumeDb, ducking: true, fadeInSeconds: 0, fadeOutSeconds: 0 });
  const keys = volumeKeys(music()[0]);
  expect(keys).toHaveLength(2);
  return keys[0][1];
}

describe('the clamps agents are told of', () => {
  const bgm = capabilities.agentTools.bgm;
  const clamped = capabilities.agentTools.inputLimits.clamped;

  it('the ducking level keeps the stated range and stays the stated distance under the music', async () => {
    const [low, high] = bgm.duckingVolumeDbRange as [number, number];
    expect(clamped.duckingVolumeDb).toEqual([low, high]);
    expect(await duckedLevel(12, low - 6)).toBe(low); // -30 is used as -24
    expect(await duckedLevel(12, high + 5)).toBe(high);
    expect(await duckedLevel(-18, high)).toBe(-18 - clamped.duckingMinBelowMusicDb);
    for (const [tool, argument] of [['bgm_apply', 'duckingVolumeDb']] as const) {
      expect(described(tool, argument)).toContain(`${low} 到 ${high}`);
      expect(described(tool, argument)).toContain(`低 ${clamped.duckingMinBelowMusicDb} dB`);
    }
  });

  it('music and mix gains keep the stated range', async () => {
    const [low, high] = bgm.volumeDbRange as [number, number];
    expect(clamped.musicAndMixGainDb).toEqual([low, high]);
    setTracks(editor, { main: [video('main', 0, 10, { mediaId: 'clip' })], audio: [track('a1', 'audio', [])] });
    expect((await bridge.applyBgm({ mediaId: 'song', duration: 5, volumeDb: high + 5 })).volumeDb).toBe(high);
    await bridge.applyAudioMix({ updates: [{ elementId: 'main', volumeDb: high + 5 }] });
    expect(tracksOf(editor).main.elements[0].params.volume).toBe(high);
    for (const [tool, argument] of [['bgm_apply', 'volumeDb']] as const) expect(described(tool, argument)).toContain(`${low} 到 ${high}`);
  });
});
