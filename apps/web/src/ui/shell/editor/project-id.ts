/** The project the editor opens: the `project_id` query value (or `id`), null when absent or blank. */
export function readProjectId(params: { get(name: string): string | null } | null): string | null {
  for (const name of ['project_id', 'id']) {
    const trimmed = params?.get(name)?.trim();
    if (trimmed) return trimmed;
  }
  return null;
}
