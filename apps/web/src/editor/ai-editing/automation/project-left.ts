// What an agent is told when the project its call worked in was left (another opened, or it was
// closed or deleted) while the call stored its media: exactly what is stored in which project, and
// whether its clips were placed, so that it neither believes nothing happened nor sends it twice.
import type { StoredMedium } from './import-pending';

export interface ProjectLeft {
  projectId: string;
  projectName: string | null;
  /** The media the call stored in that project. */
  stored: ReadonlyArray<StoredMedium>;
  /** The call's change is stored in that project too (its clips, or the work as a change without clips left it). */
  placed: boolean;
  /** The project is gone (deleted): nothing of the call was kept. */
  gone?: boolean;
}

const listed = (media: ReadonlyArray<StoredMedium>) => media.map((m) => `${m.name || '(未命名)'}（mediaId ${m.id}）`).join('、');

export function projectLeftText({ projectId, projectName, stored, placed, gone }: ProjectLeft): string {
  if (gone) return `项目 ${projectId} 在调用进行中被关闭并删除：本次调用存入的素材和片段都没有保留。`;
  const project = `项目「${projectName ?? projectId}」（id ${projectId}）`;
  if (placed) {
    const media = stored.length > 0 ? `：素材 ${listed(stored)} 和本次的片段` : '';
    return (
      `调用进行中当前项目被切换，本次调用的改动已保存在${project}中${media}。` +
      '现在打开的是另一个项目；不要原样重试，要继续编辑那个项目请先打开它（projects/open）。'
    );
  }
  if (stored.length === 0) {
    return `调用进行中当前项目被切换，本次调用没有在${project}中保存任何内容。现在打开的是另一个项目；要继续，请先打开那个项目（projects/open），再带上 projectId ${projectId} 原样重试。`;
  }
  return (
    `调用进行中当前项目被切换，没有放置任何片段：素材 ${listed(stored)}已存入${project}。` +
    `现在打开的是另一个项目；要继续，请先打开那个项目（projects/open），再带上 projectId ${projectId} 原样重试：已存入的素材会按来源找到，不会重复导入。`
  );
}
