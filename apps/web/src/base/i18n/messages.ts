/**
 * The editor's own Chinese messages that name a file, a model, a folder or a field, written out
 * with those names: the paste refusals, the speech model's missing files and what became of the
 * person's typing when its project gave way. The fixed table of interface texts is zh.ts; these
 * need their parts filled in.
 */

/** The title of the notification for a copied file that a paste could not take. */
export const pasteRefusedTitle = (name: string): string => `无法粘贴 ${name}`;

/** Why a copied file could not be pasted, under that title. */
export const PASTE_REFUSAL_REASONS = {
  /** The copied path leads to no file any more. */
  missing: '文件已不存在。',
  /** This user may not read the file. */
  unreadable: '无法读取该文件。',
} as const;

/** The desktop app's data folder, as a person finds it on disk. */
const DATA_HOME = '$XDG_DATA_HOME/ai.zentu.desktop';
const DEFAULT_DATA_HOME = '~/.local/share/ai.zentu.desktop';

/** Where the files of a speech model go: its folder under the app's models folder, with the default when XDG_DATA_HOME is unset. */
export function speechModelFolderText(hubId: string): string {
  return `文件夹 ${DATA_HOME}/models/${hubId}/（未设置 XDG_DATA_HOME 时为 ${DEFAULT_DATA_HOME}/models/${hubId}/）`;
}

/** The refusal of the agents' caption replacement when a speech model is not installed. */
export function speechModelNotInstalledText(modelId: string, hubId: string, files: ReadonlyArray<string>): string {
  return `没有安装语音识别模型 ${modelId}，无法从原声生成字幕：请把模型文件放进${speechModelFolderText(hubId)}，需要 ${files.join('、')}，然后重试。`;
}

/**
 * Where the files of the speech models go, as the page has learnt it: the desktop app's models
 * folder on disk (`folder`), the web site's models path in a browser (`sitePath`), or null in the
 * desktop app when it did not say (the folder is then described by its place in the data folder).
 */
export type SpeechModelsPlace = { readonly folder: string } | { readonly sitePath: string } | null;

/** The captions panel's failure when the recogniser finds one of its model's files missing, naming where it goes. */
export function speechModelFileMissingText(
  hubId: string,
  file: string,
  files: ReadonlyArray<string>,
  place: SpeechModelsPlace,
): string {
  const head = `缺少语音识别模型文件 ${file}，无法生成转录：`;
  const needs = `需要 ${files.join('、')}，放好后重试。`;
  if (place && 'folder' in place) return `${head}请把它放进文件夹 ${place.folder.replace(/\/+$/, '')}/${hubId}/。这个文件夹${needs}`;
  if (place) return `${head}请把它放到网站的 ${place.sitePath.replace(/\/+$/, '')}/${hubId}/ 路径下（网页版从这里读取模型）。这个路径下${needs}`;
  return `${head}请把它放进${speechModelFolderText(hubId)}。这个文件夹${needs}`;
}

/** How a field is named in a notice: 「内容」. */
const fieldName = (field: string): string => `「${field}」`;

/** A dropped text as a notice shows it: quoted, and cut after 20 characters. */
function quotedText(text: string): string {
  const chars = [...text];
  return `“${chars.length > 20 ? `${chars.slice(0, 20).join('')}…` : text}”`;
}

/** Fields whose text the editor committed, as typed, and stored before it left their project (`project`, its name, when said). */
export function editsKeptText(fields: ReadonlyArray<string>, project?: string): string {
  return `${fields.map(fieldName).join('')}的编辑已按输入保存${project === undefined ? '' : `到项目「${project}」`}`;
}

/** A field whose text was no whole value (a half-typed colour, "-", a blank name): dropped, as the person is told. */
export function editDroppedText(field: string, text: string): string {
  if (text.trim() === '') return `${fieldName(field)}的编辑是空的，没有保存`;
  return `${fieldName(field)}的编辑${quotedText(text)}不是完整的值，没有保存`;
}

/** Fields closed writing nothing: their edit came too late for the project's last save. */
export function editsNotKeptText(fields: ReadonlyArray<string>): string {
  return `${fields.map(fieldName).join('')}的编辑没有保存`;
}

/** Why 退出项目 did not leave: its save did not finish within `seconds`. */
export function exitSaveTooSlowText(seconds: number): string {
  return `保存没有在 ${seconds} 秒内完成。`;
}
