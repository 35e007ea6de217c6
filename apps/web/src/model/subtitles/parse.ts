// Chooses the subtitle parser by the file name's extension.
import { parseAss } from './parse-ass';
import { parseSrt } from './parse-srt';
import type { ParseSubtitleResult } from './types';

export function parseSubtitleFile({ fileName, input }: { fileName: string; input: string }): ParseSubtitleResult {
  const dot = fileName.lastIndexOf('.');
  const extension = dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : '';
  if (extension === 'srt') return parseSrt({ input });
  if (extension === 'ass') return parseAss({ input });
  throw new Error('Unsupported subtitle format');
}
