// An agent's import at its commit point, over the real bridge, editor and storage: it waits at the
// gate behind the person's gesture, and lands in the project it came in with, never in the one the
// person opens next; held by 退出项目 until the project is closed, it is refused and leaves nothing.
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

describe("an agent's import held by 退出项目", () => {
  it('is refused once the project is closed, saying nothing was changed, and leaves nothing of it stored', async () => {
    const { editor, lifecycle, storage, bridge, id } = await personsProject();
    await editor.save.flush();
    editor.interaction.registerCanceller({ fn: () => {} });
    const importing = bridge.importMedia({ media: media('clip.mp4') });
    const answer = importing.then(
      () => null,
      (e: Error & { code?: string }) => e,
    );
    await new Promise((resolve) => setTimeout(resolve, 50));
    lifecycle.gestureWaitMs = 0;
    await lifecycle.prepareExit();
    lifecycle.closeProject();
    expect(await answer).toMatchObject({
      code: 'project_mismatch',
      message: `The open project changed while the call waited (expected ${id}, open (none)); nothing was changed.`,
    });
    expect(await storage.loadAllMediaAssets({ projectId: id })).toEqual([]);
    expect((await storage.loadProject({ id }))?.scenes[0].tracks.main.elements).toEqual([]);
  });
});
