import { afterEach, describe, expect, it, vi } from 'vitest';
import { pollOnce, readPolledCalls, runPolledCall, toPlainJson, waitForBridge } from './mcp-bridge-adapter';
import { normalizeBridgeInput } from './mcp-bridge-normalize';

function bridge() {
  const calls: Array<[string, unknown[]]> = [];
  const record = (name: string) => (...args: unknown[]) => {
    calls.push([name, args]);
    return { called: name };
  };
  return {
    calls,
    object: {
      exportProject: record('exportProject'),
      getCapabilities: record('getCapabilities'),
      applyTimeline: record('applyTimeline'),
      player: { seek: record('player.seek'), play: record('player.play'), getState: () => ({ playing: false }) },
      localMedia: { listFolder: record('localMedia.listFolder'), isAvailable: record('localMedia.isAvailable') },
    } as Record<string, unknown>,
  };
}

const call = (method: string, args: Record<string, unknown> = {}) => ({ call_id: 'c1', method, args });

describe('normaliser table', () => {
  it.each([
    ['exportProject with a numeric fps', { fps: 29.97 }, { options: { format: 'mp4', quality: 'high', fps: { numerator: 30000, denominator: 1001 }, includeAudio: true } }],
    ['exportProject options from their own object', { options: { format: 'webm', quality: 'low', fps: 25, includeAudio: false }, download: true }, { options: { format: 'webm', quality: 'low', fps: { numerator: 25, denominator: 1 }, includeAudio: false }, download: true }],
    ['createProject drops unnamed members', { name: 'x', extra: 1 }, { name: 'x' }],
    ['setAllVideoSourceAudio defaults to on', { enabled: 'no' }, { enabled: true }],
    ['importMedia media list', { media: [{ name: 5, type: 'gif', url: 'u' }, 'junk'] }, { media: [{ name: 'media', url: 'u' }] }],
    ['applyTimeline clips', { timeline: { main: [{ mediaId: 'm', start: 2, volume: 'x' }] }, canvasSize: {} }, {
      canvasSize: { width: 1440, height: 1080 },
      timeline: { main: [{ mediaId: 'm', sourceStart: 0, sourceEnd: 0, timelineStart: 2, start: 2, duration: 0, volumeDb: 0, volume: 1 }], audio: [] },
    }],
    ['auditNarrationAssets keeps only known languages and models', { language: 'xx', modelId: 'whisper-small', mediaIds: ['a', 3] }, { modelId: 'whisper-small', mediaIds: ['a'] }],
    ['reviewAiEditingCut drops a plan that fails the schema', { goal: 'g', currentPlan: { summary: 1 } }, { goal: 'g' }],
  ])('%s', (_name, args, expected) => {
    const method = _name.split(' ')[0];
    expect(normalizeBridgeInput(method, args as Record<string, unknown>)).toEqual(expected);
  });

  it.each([
    ['openProject', {}, '缺少必填参数: id'],
    ['applyTimeline', { timeline: { main: [{}] } }, '缺少必填参数: mediaId'],
    ['deleteEverything', {}, '未知的 Bridge 方法: deleteEverything'],
  ])('%s fails with "%s"', (method, args, message) => {
    expect(() => normalizeBridgeInput(method, args)).toThrow(message);
  });
});

describe('running a polled call', () => {
  it('routes namespaces, validates their inputs and passes no input to plain reads', async () => {
    const b = bridge();
    expect(await runPolledCall(b.object, call('player.seek', { seconds: '3' }))).toEqual({ ok: true });
    expect(await runPolledCall(b.object, call('player.getState'))).toEqual({ playing: false });
    await runPolledCall(b.object, call('getCapabilities', { junk: 1 }));
    await runPolledCall(b.object, call('exportProject', { fps: 29.97 }));
    expect(b.calls[0]).toEqual(['player.seek', [0]]);
    expect(b.calls[1]).toEqual(['getCapabilities', []]);
    expect((b.calls[2][1][0] as { download?: boolean }).download).toBeUndefined();
    await expect(runPolledCall(b.object, call('localMedia.listFolder'))).rejects.toThrow('缺少必填参数: path');
    await expect(runPolledCall(b.object, call('a.b.c'))).rejects.toThrow('不支持的多层方法: a.b.c');
    await expect(runPolledCall(b.object, call('player.rewind'))).rejects.toThrow('未知的 player 方法: rewind');
    await expect(runPolledCall(b.object, call('cloud.x'))).rejects.toThrow('未知的命名空间: cloud');
  });

  it('reads poll replies leniently and converts results to plain JSON', () => {
    expect(readPolledCalls({ not: 'a list' })).toEqual([]);
    expect(readPolledCalls([1, { call_id: 2, method: 'x' }, { call_id: 'a', method: 'm', args: [1] }])).toEqual([{ call_id: 'a', method: 'm', args: {} }]);
    expect(toPlainJson({ at: new Date(0), data: new ArrayBuffer(4) })).toEqual({ at: '1970-01-01T00:00:00.000Z', data: { __type: 'ArrayBuffer', __omitted: true } });
    expect(() => toPlainJson(undefined)).toThrow();
  });

  it('waits for the bridge and gives up after 10 s', async () => {
    vi.useFakeTimers();
    try {
      const win: { zentuAI?: Record<string, unknown> } = {};
      const waiting = waitForBridge(win);
      win.zentuAI = { ok: true };
      await vi.advanceTimersByTimeAsync(100);
      expect(await waiting).toEqual({ ok: true });
      const failing = waitForBridge({}).catch((e: Error) => e.message);
      await vi.advanceTimersByTimeAsync(10000);
      expect(await failing).toBe('等待 zentuAI Bridge 超时');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('one poll', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('asks for 8 calls without a client id and posts each result, failures as error results', async () => {
    const b = bridge();
    const invoked: Array<[string, unknown]> = [];
    vi.stubGlobal('window', {
      __ZENTU_SHELL__: {
        core: {
          invoke: async (command: string, args: unknown) => {
            invoked.push([command, args]);
            return command === 'bridge_take_pending_calls' ? [call('getCapabilities'), { ...call('openProject'), call_id: 'c2' }] : null;
          },
        },
      },
    });
    await pollOnce({ zentuAI: b.object });
    expect(invoked).toEqual([
      ['bridge_take_pending_calls', { limit: 8 }],
      ['bridge_result', { callId: 'c1', result: { called: 'getCapabilities' } }],
      ['bridge_result', { callId: 'c2', result: { error: true, message: '缺少必填参数: id' } }],
    ]);
  });
});

describe('starting and stopping', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('starts 500 ms later, polls every 250 ms without a client id, and one stop ends it', async () => {
    vi.useFakeTimers();
    const invoked: unknown[] = [];
    vi.stubGlobal('window', { __ZENTU_SHELL__: { core: { invoke: async (_c: string, args: unknown) => (invoked.push(args), []) } } });
    const { startMcpHttpBridgeAdapter } = await import('./mcp-bridge-adapter');
    const stop = startMcpHttpBridgeAdapter();
    const second = startMcpHttpBridgeAdapter();
    await vi.advanceTimersByTimeAsync(499);
    expect(invoked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1 + 250 * 4);
    expect(invoked).toHaveLength(5);
    expect(invoked.every((args) => JSON.stringify(args) === '{"limit":8}')).toBe(true);
    second();
    stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(invoked).toHaveLength(5);
  });
});
