// The document-start script of the agent bridge, built on its own (scripts/early-bridge-bundle.mjs);
// the desktop shell runs it at the start of every document of the editor.
import { startEarlyBridge } from './early-bridge';

startEarlyBridge();
