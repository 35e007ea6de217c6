// The name of the project agents' calls land in when no project is open: the page's runtime opens
// (or makes) it, and the engine's fallback bridge makes it on an empty store.
export const STANDBY_PROJECT_NAME = 'AI代理待命项目';
