// The open project's name in the editor header: read-only until clicked, then edited in place;
// leaving the field (Enter, a click elsewhere) renames the project, Escape puts the old name back.
// The edit is one of the editor's open drafts, bound to the project it started on: an agent's write
// into the project leaves it as it is, and another project opening meanwhile (an agent's) renames
// the draft's own project with what is typed so far (unless that is blank or no name a project may
// take: then nothing is renamed and the switch says so) and closes the field, which then shows the
// name of the project open; nothing typed ever renames a project other than the draft's own.
'use client';

import { useRef, useState } from 'react';
import { useFieldDraft } from '@/editor/core/use-field-draft';
import { toast } from '@/ui/kit/toaster';
import { useEditor } from '@/editor/core/use-editor';
import { RENAME_FAILED_TOAST } from '@/editor/lifecycle/project-lifecycle';
import { cn } from '@/base/utils/text';
import { isBlankProjectName, projectNameProblem, projectNameProblemText } from '@/model/project/project-name';

/**
 * What leaving the field does with the typed text: nothing, restore the old name, rename, or refuse
 * a name no project may take (the old name stays, the person is told why).
 */
export function resolveRename(
  typed: string,
  remembered: string,
): { kind: 'keep' } | { kind: 'restore' } | { kind: 'rename'; name: string } | { kind: 'refuse'; reason: string } {
  if (isBlankProjectName(typed)) return { kind: 'restore' };
  const name = typed.trim();
  if (name === remembered) return { kind: 'keep' };
  const problem = projectNameProblem(name);
  if (problem) return { kind: 'refuse', reason: projectNameProblemText(problem) };
  return { kind: 'rename', name };
}

/** The field's name, as the person reads it. */
const NAME_FIELD = '项目名称';

export function EditableProjectName({ className }: { className?: string }) {
  const editor = useEditor();
  const id = useEditor((e) => e.project.getActiveOrNull()?.metadata.id ?? null);
  const name = useEditor((e) => e.project.getActiveOrNull()?.metadata.name ?? '');
  const project = id === null ? null : { id, name };
  const [draft, setDraft] = useState<string | null>(null);
  // While a rename is being stored the field says so (aria-busy): leaving the page then could lose it.
  const [storing, setStoring] = useState(false);
  const remembered = useRef('');
  const cancelled = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  // The typed text as of the last keystroke, for a commit outside React's events.
  const typedRef = useRef<string | null>(null);
  const field = useFieldDraft();
  if (!project) return null;
  const isEditing = draft !== null;
  const shown = isEditing ? draft : project.name;

  const edit = (text: string | null) => {
    typedRef.current = text;
    setDraft(text);
  };

  /**
   * Renames the draft's own project to `typed` (unless that gives no new name); it becomes the name
   * to compare with. Answers whether the project was renamed.
   */
  const rename = async (projectId: string, typed: string): Promise<boolean> => {
    const outcome = resolveRename(typed, remembered.current);
    if (outcome.kind === 'refuse') toast.error(RENAME_FAILED_TOAST, { description: outcome.reason });
    if (outcome.kind !== 'rename') return false;
    const before = remembered.current;
    remembered.current = outcome.name;
    setStoring(true);
    try {
      await editor.lifecycle.renameProject({ id: projectId, name: outcome.name });
      return true;
    } catch {
      // The lifecycle showed why (重命名项目失败 with the reason); the project keeps its old name.
      if (remembered.current === outcome.name) remembered.current = before;
      return false;
    } finally {
      setStoring(false);
    }
  };

  const begin = () => {
    if (isEditing) return;
    remembered.current = project.name;
    cancelled.current = false;
    edit(project.name);
    const projectId = project.id;
    field.begin({
      field: NAME_FIELD,
      // Before another project opens, what is typed so far renames this one when it is a name a
      // project may take (dropped when it is not: blank, too long); then the field closes.
      commit: async () => {
        const typed = typedRef.current;
        if (typed === null || cancelled.current) return;
        const outcome = resolveRename(typed, remembered.current);
        if (outcome.kind === 'restore' || outcome.kind === 'refuse') return { dropped: typed };
        if (outcome.kind === 'keep') return;
        return (await rename(projectId, typed)) ? 'kept' : undefined;
      },
      close: () => {
        cancelled.current = true;
        edit(null);
        input.current?.blur();
      },
    });
    requestAnimationFrame(() => input.current?.select());
  };

  const end = async () => {
    const typed = typedRef.current;
    if (typed === null) return;
    const projectId = field.binding()?.projectId ?? project.id;
    field.end();
    edit(null);
    if (cancelled.current || projectId === null) return;
    await rename(projectId, typed);
  };

  return (
    <span className={cn('inline-grid max-w-[40vw] items-center', className)}>
      <span aria-hidden className="invisible col-start-1 row-start-1 overflow-hidden px-2 text-sm font-medium whitespace-pre">
        {shown || ' '}
      </span>
      <input
        ref={input}
        aria-label={NAME_FIELD}
        data-testid="project-name"
        aria-busy={storing || undefined}
        className={cn(
          'col-start-1 row-start-1 w-full min-w-0 rounded-md bg-transparent px-2 py-1 text-sm font-medium outline-none',
          isEditing ? 'ring-1 ring-ring' : 'cursor-pointer hover:bg-accent',
        )}
        value={shown}
        readOnly={!isEditing}
        onClick={begin}
        onChange={(event) => {
          field.noteInput();
          edit(event.target.value);
        }}
        onBlur={() => void end()}
        onKeyDown={(event) => {
          if (!isEditing) return;
          if (event.key === 'Enter') {
            event.preventDefault();
            event.currentTarget.blur();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            cancelled.current = true;
            edit(remembered.current);
            window.getSelection()?.removeAllRanges();
            event.currentTarget.blur();
          }
        }}
      />
    </span>
  );
}
