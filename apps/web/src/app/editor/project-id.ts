/** The project the editor opens: the `project_id` query value, or null when absent or blank. */
export function readProjectId(params: { get(name: string): string | null } | null): string | null {
  const raw = params?.get('project_id');
  if (raw == null) return null;
  const trimmed = raw.trim();
  return trimmed === '' ? null : trimmed;
}
