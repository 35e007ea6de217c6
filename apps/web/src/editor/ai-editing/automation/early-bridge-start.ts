// The document-start script of the agent bridge, built on its own (scripts/early-bridge-bundle.mjs);
// the desktop shell runs it at the start of the editor's documents. Outside the editor route it
// publishes the bridge front at once.
import { isEditorRoute } from './editor-route';
import { startEarlyBridge } from './early-bridge';

if (typeof window !== 'undefined' && !isEditorRoute(window.location.pathname)) startEarlyBridge();
