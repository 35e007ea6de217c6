'use client';

// The editor route's provider: it opens the project its address names through the project
// lifecycle (after a crash of the page's web process, the project that was current then), shows
// "Loading project..." / "Exiting project..." while there is nothing to edit,
// hands its editor down through the React context, and while a project is open keeps the page
// bindings, the leave-page guard and the agent bridge registered for that project.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useRouter } from 'next/navigation';
import { bootstrapZentuAiBridgeRuntime, registerZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { startMcpHttpBridgeAdapter } from '@/editor/ai-editing/automation/mcp-bridge-adapter';
import { OpenClawEditingJobs, isAiJobsChannelEnabled } from '@/editor/ai-editing/jobs/use-openclaw-editing-jobs';
import type { EditorCore } from '@/editor/core/editor-core';
import { bindEditorPage } from '@/editor/core/page-bindings';
import { EditorContext, useEditorSelector } from '@/editor/core/use-editor';
import { useKeybindingsStore } from '@/ui/keybindings/store';
import { getPageEditor } from '@/ui/shell/page-editor';
import { leaveEditor, leaveWithoutSaving } from './exit-project';
import { ExitRefusalDialog } from './exit-refusal-dialog';
import { openEditorProject } from './open-project';
import { pageCrashReopen, type CrashReopen } from './crash-reopen';
import { initializeGpuRenderer, isGpuAvailable, onGpuStatusChange } from '@/base/wasm/gpu-renderer';
import { connectEffectPreviews } from '@/model/effects/compositor-backend';
import { setCompositorStatus } from './compositor-status';

let gpuAvailable: boolean | null = null;

/** True when the page can draw with WebGL2 (asked once per page); without it the preview runs degraded. */
function hasGpu(): boolean {
  if (gpuAvailable !== null) return gpuAvailable;
  if (typeof document === 'undefined') return true;
  try {
    gpuAvailable = document.createElement('canvas').getContext('webgl2') !== null;
  } catch {
    gpuAvailable = false;
  }
  return gpuAvailable;
}

function Spinner({ text }: { text: string }) {
  return (
    <div className="flex h-full min-h-screen flex-col items-center justify-center gap-3 text-muted-foreground" role="status">
      <div className="h-6 w-6 animate-spin rounded-full border-2 border-neutral-600 border-t-neutral-200" aria-hidden />
      <p>{text}</p>
    </div>
  );
}

/** What the editor needs bound while a project is open; unmounted while another one loads. */
function RuntimeBindings({ editor }: { editor: EditorCore }) {
  useEffect(() => bindEditorPage(editor, window), [editor]);
  useEffect(() => registerZentuAiBridge({ editor }), [editor]);
  useEffect(() => startMcpHttpBridgeAdapter(), []);
  // The AI-jobs channel is off unless its switch is on; then it follows the project and its media.
  return isAiJobsChannelEnabled() ? <OpenClawEditingJobs editor={editor} /> : null;
}

interface ExitState {
  readonly isExiting: boolean;
  exit(): Promise<void>;
}

const ExitContext = createContext<ExitState | null>(null);

/**
 * Leaving the editor: a fresh thumbnail and the pending save, then the project is closed; a save
 * refused or unfinished keeps it open, and a dialog asks whether to stay or leave without saving.
 */
export function useExitProject(): ExitState {
  const state = useContext(ExitContext);
  if (!state) throw new Error('useExitProject must be used inside an EditorProvider');
  return state;
}

export function EditorProvider({
  projectId,
  children,
  editor: given,
  reopening = pageCrashReopen,
}: {
  projectId: string;
  children: ReactNode;
  editor?: EditorCore;
  /** The reopening after a crash of the page's web process (the page's own by default). */
  reopening?: CrashReopen;
}) {
  const [editor] = useState(() => given ?? getPageEditor());
  const router = useRouter();
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [isExiting, setIsExiting] = useState(false);
  const exiting = useRef(false);
  // Why 退出项目's save did not store the project, while the person decides (null: not asked).
  const [refusal, setRefusal] = useState<string | null>(null);
  const active = useEditorSelector(editor, (e) => e.project.getActiveOrNull()?.metadata.id ?? null);

  useEffect(() => bootstrapZentuAiBridgeRuntime(), []);
  // Shortcuts wait while a project loads.
  useEffect(() => {
    useKeybindingsStore.getState().setLoadingProject(loading);
    return () => useKeybindingsStore.getState().setLoadingProject(false);
  }, [loading]);

  useEffect(() => {
    let current = true;
    setLoading(true);
    setError(null);
    if (!hasGpu()) editor.renderer.setDegraded(true);
    // The compositor starts once per page; without it the renderer runs degraded and the shell says so.
    void connectEffectPreviews();
    // A lost GPU context runs the renderer degraded (with its banner) until the GPU is back.
    const gpuStatus = () => {
      const available = isGpuAvailable();
      editor.renderer.setDegraded(!available || !hasGpu());
      setCompositorStatus(available ? 'available' : 'unavailable');
    };
    const stopWatchingGpu = onGpuStatusChange(gpuStatus);
    void initializeGpuRenderer().then(gpuStatus);
    void (async () => {
      // After a crash the project that was current then wins over the address (it moves there).
      const plan = await reopening.plan(projectId);
      if (!current) return;
      if (plan.kind === 'move') return router.replace(plan.address);
      const outcome = await openEditorProject({ editor, lifecycle: editor.lifecycle, projectId, isCurrent: () => current });
      if (!current) return;
      if (outcome.kind === 'replaced') router.replace(outcome.address);
      else if (outcome.kind === 'failed') setError(outcome.message);
      if (outcome.kind !== 'stale') setLoading(false);
      // After a crash the person is told once the project is open (by this open, or the first one after it).
      if (outcome.kind === 'opened') reopening.tell(editor);
    })();
    return () => {
      current = false;
      stopWatchingGpu();
    };
  }, [editor, projectId, router, reopening]);

  const toProjects = useCallback(() => router.push('/projects'), [router]);
  const exit = useCallback(async () => {
    if (exiting.current) return;
    exiting.current = true;
    setIsExiting(true);
    const outcome = await leaveEditor(editor.lifecycle, toProjects);
    if (outcome.left) return;
    // The project stays open with every edit: the person stays or leaves without saving.
    exiting.current = false;
    setIsExiting(false);
    setRefusal(outcome.reason);
  }, [editor, toProjects]);
  const stay = useCallback(() => setRefusal(null), []);
  const leaveUnsaved = useCallback(() => {
    setRefusal(null);
    exiting.current = true;
    setIsExiting(true);
    leaveWithoutSaving(editor.lifecycle, toProjects);
  }, [editor, toProjects]);

  let body: ReactNode;
  if (error) body = <div className="flex min-h-screen items-center justify-center p-8 text-destructive" role="alert">{error}</div>;
  else if (loading) body = <Spinner text="Loading project..." />;
  else if (!active) body = <Spinner text="Exiting project..." />;
  else
    body = (
      <>
        <RuntimeBindings editor={editor} />
        {children}
        <ExitRefusalDialog reason={refusal} onStay={stay} onLeave={leaveUnsaved} />
      </>
    );
  return (
    <EditorContext.Provider value={editor}>
      <ExitContext.Provider value={{ isExiting, exit }}>{body}</ExitContext.Provider>
    </EditorContext.Provider>
  );
}
