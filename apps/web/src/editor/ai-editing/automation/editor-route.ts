// Which routes are the editor's: there the editor publishes its own agent bridge.

export function isEditorRoute(pathname: string | null | undefined): boolean {
  return typeof pathname === 'string' && (pathname === '/editor' || pathname.startsWith('/editor/'));
}
