export * from './types';
export {
  bootstrapZentuAiBridgeRuntime,
  createZentuAiBridge,
  notifyZentuAiProjectLoaded,
  registerZentuAiBridge,
  type ZentuAiBridge,
} from './bridge';
export { startZentuAgentRuntime, STANDBY_PROJECT_NAME } from './runtime';
export { ZentuAiImportError } from './import-media';
