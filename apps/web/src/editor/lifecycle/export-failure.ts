// What the export popover says under 导出失败. An export's `error` stays as callers read it (agents
// get "Project is empty" with the code `project_empty`); the person reads it in Chinese: the
// editor's own English failures are said anew, and a failure from elsewhere (the encoder, the web
// view) keeps its words after a Chinese lead.
import { PROJECT_EMPTY_CODE, type ExportResult } from './renderer-actions';

const UNKNOWN = '发生未知错误';

/** The editor's own English export failures, by their exact text. */
const OWN_FAILURES: Readonly<Record<string, string>> = {
  'No active project': '没有打开的项目，无法导出。',
  'Export failed to produce buffer': '导出没有生成视频文件，请重试。',
  'Failed to export video': '导出没有生成视频文件，请重试。',
  'Unknown export error': UNKNOWN,
};

/** The failure text of a finished export that neither succeeded nor was cancelled. */
export function exportFailureText(result: Pick<ExportResult, 'error' | 'code'>): string {
  if (result.code === PROJECT_EMPTY_CODE) return '项目是空的：时间线上还没有可以导出的内容，请先把素材添加到时间线。';
  const error = result.error?.trim() ?? '';
  if (!error) return UNKNOWN;
  const own = OWN_FAILURES[error];
  if (own) return own;
  return /\p{Script=Han}/u.test(error) ? error : `导出时出错：${error}`;
}
