// An agent's import at its commit point, over the real bridge, editor and storage: it waits at the
// gate behind the person's gesture, and lands in the project it came in with, never in the one the
// person opens next; held by 退出项目 until the project is closed, it is refused and leaves nothing.
import { File as NodeFile } from 'node:buffer';
import { describe, expect, it } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { ZentuAiMediaProcessor } from '@/editor/ai-editing/automation/media-processor';
import { until } from '../wait';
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

describe("an agent's import whose project is left and opened again while it reads", () => {
  it('adds each medium it stored once, in the project shown and stored, not also as loaded with the project', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    await editor.save.flush();
    let readSecond = () => {};
    let readingSecond = false;
    const secondRead = new Promise<void>((resolve) => (readSecond = resolve));
    // one.mp4 is stored whole before two.mp4 is read: the import is held there.
    const processMedia: ZentuAiMediaProcessor = async ({ file }) => {
      if (file.name === 'two.mp4') {
        readingSecond = true;
        await secondRead;
      }
      return { name: file.name, type: 'video', file: new NodeFile(['{}'], file.name, { type: file.type }) as unknown as File, url: `blob:${file.name}`, duration: 4 };
    };
    const bridge = createZentuAiBridge({ editor, processMedia });
    const importing = bridge.importMedia({ media: [...media('one.mp4'), ...media('two.mp4')] });
    await until(() => readingSecond, 'two.mp4 being read');
    await lifecycle.prepareExit();
    lifecycle.closeProject();
    await lifecycle.loadProject({ id });
    const names = (assets: ReadonlyArray<{ name?: string }>) => assets.map((a) => a.name).sort();
    const opened = names(editor.media.getAssets());
    expect(opened).not.toContain('one.mp4');
    readSecond();
    await expect(importing).resolves.toMatchObject({ failed: [] });
    expect(names(editor.media.getAssets())).toEqual([...opened, 'one.mp4', 'two.mp4'].sort());
    expect(names(await storage.loadAllMediaAssets({ projectId: id }))).toEqual([...opened, 'one.mp4', 'two.mp4'].sort());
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
