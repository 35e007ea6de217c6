import { Emitter } from '@/core/emitter';

/** Audio output of the editor; playback of the mix plugs in here. */
export class AudioManager extends Emitter {}
