// An agent's import at its commit point, over the real bridge, editor and storage: it waits at the
// gate behind the person's gesture, and lands in the project it came in with, never in the one the
// person opens next.
import { describe, expect, it } from 'vitest';
import { mediaBase64 } from '../automation/helpers';
import { clipsOf, personsProject } from './persons-project';

const media = (name: string) => [{ id: 't', name, base64: mediaBase64({}) }];

describe("an agent's import at the gate", () => {
  it("waiting behind a gesture that the person's switch cancels, it lands in its own project before the switch's last save, and nothing of it in the next", async () => {
    const { editor, lifecycle, storage, bridge, id } = await personsProject();
    editor.interaction.registerCanceller({ fn: () => {} });
    const importing = bridge.importMedia({ media: media('clip.mp4') });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(editor.media.getAssets().map((a) => a.name)).toEqual(['v.mp4']);
    lifecycle.gestureWaitMs = 0;
    const other = await lifecycle.createNewProject({ name: '另一个' });
    await expect(importing).resolves.toMatchObject({ assets: [{ name: 'clip.mp4' }], failed: [] });
    expect([editor.project.getActive().metadata.id, editor.media.getAssets()]).toEqual([other, []]);
    const names = async (projectId: string) => (await storage.loadAllMediaAssets({ projectId })).map((a) => a.name);
    expect([await names(id), await names(other)]).toEqual([['clip.mp4'], []]);
  });
});
