// Separating a video's own sound onto an audio track: rules, the built element and the toggle command.
export * from '../../../model/timeline/audio-separation/rules';
export { ToggleSourceAudioSeparationCommand } from './toggle-command';
