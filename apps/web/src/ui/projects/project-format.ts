// How the projects page writes durations, dates and the delete dialog's texts.
import { mediaTimeToSeconds, formatMediaTimecode, type MediaTime } from '@/base/wasm/media-time';

/** The duration label: none without a duration, "HH:MM:SS" from an hour up, else "MM:SS". */
export function durationLabel(duration: MediaTime | undefined | null): string | null {
  if (duration === undefined || duration === null) return null;
  const seconds = mediaTimeToSeconds({ time: duration });
  return formatMediaTimecode({ time: duration, format: seconds >= 3600 ? 'HH:MM:SS' : 'MM:SS' }) ?? null;
}

/** The information dialog's duration: "0:00" for zero or less. */
export function infoDurationLabel(duration: MediaTime | undefined | null): string {
  if (!duration || duration <= 0) return '0:00';
  return durationLabel(duration) ?? '0:00';
}

const DATE_FORMAT = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

/** Every date on the page: US English, abbreviated month, day and four-digit year. */
export function formatProjectDate(date: Date): string {
  return DATE_FORMAT.format(date);
}

export const DELETE_CONFIRM_WORD = 'DELETE';

export function deleteDialogTitle(names: ReadonlyArray<string>): string {
  return names.length === 1 ? `Delete '${names[0]}'?` : `Delete ${names.length} projects?`;
}

export function deleteDialogWarning(names: ReadonlyArray<string>): string {
  const what = names.length === 1 ? `"${names[0]}"` : `${names.length} projects`;
  return `This will permanently delete ${what} and all associated files.`;
}

export function migrationDescription(state: { fromVersion: number | null; toVersion: number | null; projectName: string | null }): string {
  return state.projectName
    ? `正在将"${state.projectName}"从 v${state.fromVersion} 升级到 v${state.toVersion}`
    : `正在将项目从 v${state.fromVersion} 升级到 v${state.toVersion}`;
}

export function editorAddress(projectId: string): string {
  return `/editor?project_id=${encodeURIComponent(projectId)}`;
}
