import { describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { setTracks, video, VIDEO_ASSET } from '../core/fixtures';
import { setupBridgeEditor } from './helpers';

// The page publishes its bridge while the time module still loads: model that window here.
const timeModule = vi.hoisted(() => ({ loaded: true, loads: 0 }));
vi.mock('@/base/wasm/vistrel-module', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/base/wasm/vistrel-module')>();
  return {
    ...actual,
    isVistrelModuleLoaded: () => timeModule.loaded,
    getMediaTimeModule: () => {
      if (!timeModule.loaded) throw new Error('The time module is not loaded yet: await loadVistrelModule() first');
      return actual.getMediaTimeModule();
    },
    loadVistrelModule: async () => {
      timeModule.loads += 1;
      await new Promise((resolve) => setTimeout(resolve, 5));
      timeModule.loaded = true;
      return actual.getMediaTimeModule();
    },
  };
});

describe('player calls before the time module has loaded', () => {
  it('a seek waits for the module and then moves the playhead', async () => {
    const editor = setupBridgeEditor();
    setTracks(editor, { main: [video('v', 0, 20)] });
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    const bridge = createZentuAiBridge({ editor });

    timeModule.loaded = false;
    const answer = bridge.player.seek(7.5);
    expect(answer).toBeInstanceOf(Promise);
    await answer;
    expect(timeModule.loads).toBe(1);
    expect(bridge.player.getState().currentTime).toBe(7.5);

    // Once loaded, a seek answers at once again.
    expect(bridge.player.seek(2)).toBeUndefined();
    expect(bridge.player.getState().currentTime).toBe(2);
  });
});
