import { describe, expect, it } from 'vitest';
import { missingModelFile } from './missing-model';

const notFound = (address: string) => new Error(`\`local_files_only=true\` or \`env.allowRemoteModels=false\` and file was not found locally at "${address}".`);

describe('the missing model file a recogniser failure names', () => {
  it.each([
    ['a weights file in the desktop window', notFound('zentu://localhost/models/onnx-community/whisper-small/onnx/encoder_model_q4.onnx'), { hubId: 'onnx-community/whisper-small', file: 'onnx/encoder_model_q4.onnx' }],
    ['a config file of another model', notFound('http://127.0.0.1:4000/models/onnx-community/whisper-tiny/config.json'), { hubId: 'onnx-community/whisper-tiny', file: 'config.json' }],
    ['a file outside the models folder', notFound('http://127.0.0.1:4000/ort/ort.wasm'), null],
    ['a model the editor does not know', notFound('http://127.0.0.1:4000/models/someone/else/config.json'), null],
    ['any other failure', new Error('Failed to load model'), null],
    ['a failure that is no error', undefined, null],
  ])('%s', (_name, error, expected) => {
    expect(missingModelFile(error)).toEqual(expected);
  });
});
