// @vitest-environment jsdom
// A page loaded whole hydrates over its exported HTML, which was made without the time module and
// the editor; its first render must match that HTML even when both loaded before it hydrated.
import { act, type ReactNode } from 'react';
import { hydrateRoot } from 'react-dom/client';
import { renderToString } from 'react-dom/server';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const world = vi.hoisted(() => ({ moduleLoaded: false }));

vi.mock('@/base/wasm/vistrel-module', async (original) => ({
  ...(await original<typeof import('@/base/wasm/vistrel-module')>()),
  isVistrelModuleLoaded: () => world.moduleLoaded,
}));
vi.mock('@/ui/projects/projects-page-client', () => ({
  ProjectsPageClient: () => <div data-testid="projects-list">list</div>,
}));
vi.mock('@/ui/panels/morvi-account/account-button', () => ({ MorviAccountButton: () => null }));
vi.mock('@/ui/shell/page-editor', () => ({ getPageEditor: () => ({ lifecycle: { getIsInitialized: () => true } }) }));

const { VistrelModuleGate } = await import('@/ui/shell/vistrel-module-gate');
const { notePageEditor } = await import('@/ui/shell/page-editor-load');
const { default: ProjectsPage } = await import('./page');

afterEach(() => {
  document.body.innerHTML = '';
  world.moduleLoaded = false;
});

/** Exports `page` as the build does (nothing loaded), then hydrates it with everything loaded. */
async function hydrateLoaded(page: () => ReactNode, beforeHydration: () => void) {
  const container = document.createElement('div');
  container.innerHTML = renderToString(page());
  document.body.appendChild(container);
  const exported = container.innerHTML;
  beforeHydration();
  const errors: unknown[] = [];
  await act(async () => {
    hydrateRoot(container, page(), { onRecoverableError: (error) => errors.push(error) });
  });
  return { exported, errors, container };
}

describe('the first render matches the exported page', () => {
  it.each([
    ['the module gate', () => <VistrelModuleGate><p data-testid="ready">ready</p></VistrelModuleGate>, '[data-testid="ready"]', () => {}],
    ['the projects page', () => <ProjectsPage />, '[data-testid="projects-list"]', () => notePageEditor({ lifecycle: { getIsInitialized: () => true } } as unknown as EditorCore)],
  ])('%s, with the module loaded before hydration, hydrates without a mismatch and then shows its content', async (_name, page, shown, load) => {
    const { exported, errors, container } = await hydrateLoaded(page, () => {
      world.moduleLoaded = true;
      load();
    });
    expect(exported).toContain('data-module-state="loading"');
    expect(errors).toEqual([]);
    expect(container.querySelector(shown)).not.toBeNull();
  });
});
