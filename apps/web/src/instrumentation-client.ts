// Runs before the page hydrates: the agent runtime starts here, outside the editor route, so that
// the agent bridge is published while the page's own code still loads.
import '@/ui/panels/ai-editing/automation/agent-runtime-start';
