// Speech recognition in the page: the models, the service that owns the worker, and the no-audio diagnostic.
export * from '../../../model/transcription/models';
export * from './service';
export * from './diagnostics';
