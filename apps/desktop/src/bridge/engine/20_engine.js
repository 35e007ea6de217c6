// The bridge engine: the page's half of the bridge protocol. It polls the native queue, runs each
// call on the page's bridge object `zentuAI` (or the fallback bridge until the editor publishes
// one) and posts the results; status reports keep the native side informed of the page's state.
// The native side evaluates this script after start-up and again after every page load, so a
// document keeps the first engine it got and ignores later evaluations.

var ENGINE_TAG = '[zentu-bridge-engine]';
var CLIENT_ID = 'desktop_injected';
var POLL_INTERVAL_MS = 250;
var HEARTBEAT_INTERVAL_MS = 1000;
var REPORT_THROTTLE_MS = 1000;
var POLL_LIMIT = 8;
var POLL_TIMEOUT_MS = 5000;
var REPORT_TIMEOUT_MS = 3000;
var RESULT_TIMEOUT_MS = 5000;
var MAX_LOGGED_FAILURES = 3;
var MAX_CONSECUTIVE_FAILURES = 15;
var QUICK_READY_METHODS = ['getCurrentProject', 'getProjectSnapshot', 'listProjects', 'validateProject'];
var SECRET_ARG_NAMES = ['aiAgentToken', 'password'];

var CAPABILITIES_METHODS = [
  'getCapabilities',
  'getProjectSnapshot',
  'createProject',
  'listProjects',
  'getCurrentProject',
  'openProject',
  'validateProject',
  'importMedia',
  'applyTimeline',
  'applyProject',
  'applyBgm',
  'applyAudioMix',
  'applyTransitions',
  'exportProject',
  'muteAllVideoSourceAudio',
  'setAllVideoSourceAudio',
  'replaceCaptionsFromNativeAudio',
  'importSrt',
  'loginMorviCloud',
  'getMorviCloudSession',
  'uploadMediaToMorviCloud',
  'requestCloudVideoAdvice',
  'auditNarrationAssets',
  'runAiEditingWorkflow',
  'reviewAiEditingCut',
  'player.play',
  'player.pause',
  'player.seek',
  'player.getState',
  'localMedia.pickFolder',
  'localMedia.listFolder',
  'localMedia.authorizeFolder',
  'localMedia.getAuthorizedRoots',
  'localMedia.revokeRoots',
  'localMedia.readFile',
  'localMedia.isAvailable',
  'localMedia.desktopInfo',
];
var NO_ARGUMENT_METHODS = [
  'getProjectSnapshot',
  'listProjects',
  'getCurrentProject',
  'validateProject',
  'muteAllVideoSourceAudio',
  'getMorviCloudSession',
];
var WITH_ARGUMENT_METHODS = [
  'createProject',
  'openProject',
  'importMedia',
  'applyTimeline',
  'applyProject',
  'applyBgm',
  'applyAudioMix',
  'applyTransitions',
  'exportProject',
  'setAllVideoSourceAudio',
  'replaceCaptionsFromNativeAudio',
  'importSrt',
  'loginMorviCloud',
  'uploadMediaToMorviCloud',
  'requestCloudVideoAdvice',
  'auditNarrationAssets',
  'runAiEditingWorkflow',
  'reviewAiEditingCut',
];
var LOCAL_MEDIA_NO_ARGUMENT = ['pickFolder', 'getAuthorizedRoots', 'revokeRoots', 'isAvailable', 'desktopInfo'];
var LOCAL_MEDIA_WITH_PATH = ['listFolder', 'authorizeFolder', 'readFile'];

function capabilitiesAnswer() {
  return {
    version: '1.0.0',
    methods: CAPABILITIES_METHODS.slice(),
    features: {
      timeline: true,
      effects: true,
      subtitles: true,
      export: true,
      localMedia: true,
      aiEditingWorkflow: true,
      cutReview: true,
      bgm: true,
      audioMix: true,
      transitions: true,
    },
  };
}

// How long the engine waits for the page's bridge object before running a method.
function bridgeReadyTimeoutMs(method) {
  return QUICK_READY_METHODS.indexOf(method) >= 0 ? 7000 : 12000;
}

// How long the engine lets one method run. Never shorter than the longest wait of a native
// caller for the same method (MCP tools and workflows, HTTP routes), so the page does not give
// up on work that its caller still waits for.
function bridgeCallTimeoutMs(method) {
  switch (method) {
    case 'runAiEditingWorkflow':
      return 900000;
    case 'exportProject':
    case 'reviewAiEditingCut':
    case 'auditNarrationAssets':
    case 'replaceCaptionsFromNativeAudio':
      return 300000;
    case 'applyBgm':
      return 180000;
    case 'importMedia':
    case 'applyProject':
    case 'applyTimeline':
    case 'applyAudioMix':
    case 'applyTransitions':
    case 'muteAllVideoSourceAudio':
    case 'setAllVideoSourceAudio':
    case 'importSrt':
    case 'loginMorviCloud':
    case 'uploadMediaToMorviCloud':
    case 'requestCloudVideoAdvice':
      return 120000;
    case 'getCurrentProject':
    case 'getProjectSnapshot':
    case 'listProjects':
    case 'validateProject':
    case 'openProject':
    case 'createProject':
      return 25000;
    default:
      return 30000;
  }
}

// The text of an error value: null for none, its message when it has one, else its text form.
function describeError(error) {
  if (error === undefined || error === null) return null;
  if (error && error.message) return String(error.message);
  return String(error);
}

// The call list as logged: secrets in the arguments (at any depth) are left out.
function redactSecrets(value) {
  if (Array.isArray(value)) return value.map(redactSecrets);
  if (value && typeof value === 'object') {
    var out = {};
    Object.keys(value).forEach(function (key) {
      if (SECRET_ARG_NAMES.indexOf(key) < 0) out[key] = redactSecrets(value[key]);
    });
    return out;
  }
  return value;
}

function callsForLog(calls) {
  return calls.map(function (call) {
    var copy = Object.assign({}, call);
    if (copy.args !== undefined) copy.args = redactSecrets(copy.args);
    return copy;
  });
}

function withTimeout(promise, ms, label) {
  var timer = null;
  var expiry = new Promise(function (_resolve, reject) {
    timer = setTimeout(function () {
      reject(new Error(label + ' timed out after ' + ms + 'ms'));
    }, ms);
  });
  return Promise.race([Promise.resolve(promise), expiry]).then(
    function (value) {
      clearTimeout(timer);
      return value;
    },
    function (error) {
      clearTimeout(timer);
      throw error;
    }
  );
}

function startBridgeEngine(win) {
  console.log(ENGINE_TAG + ' 启动');
  var shell = win.__ZENTU_SHELL__;
  var shellInvoke = shell && shell.core && typeof shell.core.invoke === 'function' ? shell.core.invoke : null;
  if (!shellInvoke) {
    console.error(ENGINE_TAG + ' __ZENTU_SHELL__.core.invoke 不可用，引擎停止');
    return null;
  }
  function invoke(command, args) {
    return shellInvoke.call(shell.core, command, args);
  }

  var consecutiveErrors = 0;
  var isPolling = false;
  var lastFrontendError = null;
  var lastReportAt = 0;
  var engineStartedAt = Date.now();
  // Calls whose poll reply came after the poll's limit; they run with the next poll.
  var lateCalls = [];

  function nonEmpty(value) {
    return value === undefined || value === null || value === '' ? null : value;
  }

  function frontendStatus(extra) {
    var status = {
      href: win.location && win.location.href ? String(win.location.href) : '',
      readyState: win.document ? win.document.readyState : undefined,
      hasTauri: Boolean(shell && shell.core && typeof shell.core.invoke === 'function'),
      hasZentuAI: Boolean(win.zentuAI),
      hasVistrelAI: Boolean(win.vistrelAI),
      hasZentuAIReady: Boolean(win.zentuAIReady),
      bridgeStatus: nonEmpty(win.__ZENTU_AI_BRIDGE_STATUS__),
      bridgeError: nonEmpty(win.__ZENTU_AI_BRIDGE_ERROR__),
      lastFrontendError: lastFrontendError,
      isPolling: isPolling,
      consecutiveErrors: consecutiveErrors,
      engineUptimeMs: Date.now() - engineStartedAt,
    };
    return Object.assign(status, extra || {});
  }

  // Never fails its caller.
  function reportFrontendStatus(extra, force) {
    var now = Date.now();
    if (!force && now - lastReportAt < REPORT_THROTTLE_MS) return Promise.resolve();
    lastReportAt = now;
    var report;
    try {
      report = invoke('bridge_frontend_status', { status: frontendStatus(extra) });
    } catch (error) {
      report = Promise.reject(error);
    }
    return withTimeout(report, REPORT_TIMEOUT_MS, 'bridge_frontend_status').then(
      function () {},
      function (error) {
        if (consecutiveErrors <= MAX_LOGGED_FAILURES) console.warn(ENGINE_TAG + ' 前端状态上报失败:', error);
      }
    );
  }

  function callInvoke(command, args) {
    try {
      return Promise.resolve(invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function hasThen(value) {
    return Boolean(value) && typeof value.then === 'function';
  }

  function waitOnReady(ready, ms) {
    return withTimeout(ready, ms, 'zentuAIReady').then(function (bridge) {
      if (!bridge) throw new Error('zentuAIReady resolved empty bridge');
      return bridge;
    });
  }

  function waitForBridge(limitMs) {
    if (win.zentuAI) return Promise.resolve(win.zentuAI);
    if (hasThen(win.zentuAIReady)) return waitOnReady(win.zentuAIReady, limitMs);
    return new Promise(function (resolve, reject) {
      var waited = 0;
      var timer = setInterval(function () {
        waited += 100;
        if (win.zentuAI) {
          clearInterval(timer);
          resolve(win.zentuAI);
        } else if (hasThen(win.zentuAIReady)) {
          clearInterval(timer);
          waitOnReady(win.zentuAIReady, Math.max(100, limitMs - waited)).then(resolve, reject);
        } else if (waited > limitMs) {
          clearInterval(timer);
          reject(new Error('等待 zentuAI Bridge 超时'));
        }
      }, 100);
    });
  }

  function executeBridgeMethod(bridge, method, args) {
    if (method === 'getCapabilities') return capabilitiesAnswer();
    if (method.indexOf('.') >= 0) {
      var parts = method.split('.');
      var namespace = parts[0];
      var fn = parts[1];
      if (namespace === 'player' && (fn === 'play' || fn === 'pause' || fn === 'seek')) {
        var started = fn === 'seek' ? bridge.player.seek(args.seconds) : bridge.player[fn]();
        // Not awaited; a later rejection must not surface as an unhandled one.
        if (hasThen(started)) started.then(null, function () {});
        return { ok: true };
      }
      if (namespace === 'player' && fn === 'getState') return bridge.player.getState();
      if (namespace === 'localMedia' && LOCAL_MEDIA_NO_ARGUMENT.indexOf(fn) >= 0) return bridge.localMedia[fn]();
      if (namespace === 'localMedia' && LOCAL_MEDIA_WITH_PATH.indexOf(fn) >= 0) return bridge.localMedia[fn](args.path);
      throw new Error('未知命名空间: ' + namespace);
    }
    if (NO_ARGUMENT_METHODS.indexOf(method) >= 0) return bridge[method]();
    if (WITH_ARGUMENT_METHODS.indexOf(method) >= 0) return bridge[method](args);
    throw new Error('未知 Bridge 方法: ' + method);
  }

  function failCall(call, error) {
    var method = call.method;
    var callId = call.call_id;
    console.error(ENGINE_TAG + ' ❌ 处理失败, callId=' + callId + ', err=' + String(error));
    lastFrontendError = {
      type: 'bridge_call_failure',
      message: describeError(error),
      method: method,
      callId: callId,
      atMs: Date.now(),
    };
    reportFrontendStatus({ phase: 'call_failed', method: method, callId: callId }, true);
    return withTimeout(
      callInvoke('bridge_result', { callId: callId, result: { error: true, message: String(error) } }),
      RESULT_TIMEOUT_MS,
      'bridge_result_error'
    ).then(
      function () {},
      function (postError) {
        console.error(ENGINE_TAG + ' ❌ bridge_result 也失败:', postError);
      }
    );
  }

  // One call; settles when the call is finished, whatever happened to it.
  function runCall(call) {
    var method = call.method;
    var callId = call.call_id;
    if (method === 'getCapabilities') {
      console.log(ENGINE_TAG + ' 直接处理 getCapabilities');
      return callInvoke('bridge_result', { callId: callId, result: capabilitiesAnswer() }).then(
        function () {
          console.log(ENGINE_TAG + ' ✅ getCapabilities 结果已返回');
        },
        function (error) {
          return failCall(call, error);
        }
      );
    }
    console.log(
      ENGINE_TAG +
        ' 等待 Bridge 就绪, zentuAI=' +
        Boolean(win.zentuAI) +
        ', zentuAIReady=' +
        Boolean(win.zentuAIReady) +
        ', status=' +
        win.__ZENTU_AI_BRIDGE_STATUS__
    );
    reportFrontendStatus({ phase: 'waiting_bridge', method: method, callId: callId }, true);
    return waitForBridge(bridgeReadyTimeoutMs(method))
      .then(function (bridge) {
        console.log(ENGINE_TAG + ' 执行 ' + method);
        var running;
        try {
          running = executeBridgeMethod(bridge, method, call.args || {});
        } catch (error) {
          running = Promise.reject(error);
        }
        return withTimeout(running, bridgeCallTimeoutMs(method), method);
      })
      .then(function (result) {
        console.log(ENGINE_TAG + ' 执行完成，返回结果, callId=' + callId);
        return withTimeout(callInvoke('bridge_result', { callId: callId, result: result }), RESULT_TIMEOUT_MS, 'bridge_result');
      })
      .then(function () {
        console.log(ENGINE_TAG + ' ✅ bridge_result 成功, callId=' + callId);
        return reportFrontendStatus({ phase: 'call_resolved', method: method, callId: callId }, true);
      })
      .then(null, function (error) {
        return failCall(call, error);
      });
  }

  function runBatch(calls) {
    return calls.reduce(function (chain, call) {
      return chain.then(function () {
        return runCall(call);
      });
    }, Promise.resolve());
  }

  function stopped() {
    return consecutiveErrors > MAX_CONSECUTIVE_FAILURES;
  }

  // A poll reply that came after the poll's limit: its calls are no longer in the native queue,
  // so they must not be dropped. They run with the next poll; once polling has stopped for good,
  // each gets a failure result at once.
  function adoptLateCalls(calls) {
    if (!Array.isArray(calls) || calls.length === 0) return;
    console.warn(ENGINE_TAG + ' 轮询结果迟到，补充执行 ' + calls.length + ' 个调用');
    if (stopped()) {
      calls.forEach(function (call) {
        failCall(call, new Error('bridge_take_pending_calls reply arrived after polling stopped'));
      });
      return;
    }
    lateCalls = lateCalls.concat(calls);
  }

  function pollFailed(error) {
    consecutiveErrors += 1;
    if (consecutiveErrors <= MAX_LOGGED_FAILURES) console.error(ENGINE_TAG + ' 轮询失败:', error);
    reportFrontendStatus({ phase: 'poll_failed', error: describeError(error) }, true);
    if (stopped()) {
      console.error(ENGINE_TAG + ' 连续失败过多');
      return; // isPolling stays set: no poll runs again in this document
    }
    isPolling = false;
  }

  function runTaken(calls) {
    reportFrontendStatus({ phase: 'calls_taken', callCount: calls.length }, true);
    console.log(ENGINE_TAG + ' 取到 ' + calls.length + ' 个调用:', JSON.stringify(callsForLog(calls)));
    return runBatch(calls);
  }

  function poll() {
    if (isPolling) return Promise.resolve();
    isPolling = true;
    reportFrontendStatus({ phase: 'polling' }, false);

    if (lateCalls.length > 0) {
      var adopted = lateCalls;
      lateCalls = [];
      return runTaken(adopted).then(
        function () {
          isPolling = false;
        },
        function (error) {
          pollFailed(error);
        }
      );
    }

    var request = callInvoke('bridge_take_pending_calls', {
      limit: POLL_LIMIT,
      client: CLIENT_ID,
      frontendStatus: frontendStatus({ phase: 'polling' }),
    });
    var timedOut = false;
    return withTimeout(request, POLL_TIMEOUT_MS, 'bridge_take_pending_calls')
      .then(
        function (calls) {
          consecutiveErrors = 0;
          if (!Array.isArray(calls) || calls.length === 0) {
            isPolling = false;
            return;
          }
          return runTaken(calls).then(function () {
            isPolling = false;
          });
        },
        function (error) {
          timedOut = true;
          request.then(adoptLateCalls, function () {});
          throw error;
        }
      )
      .then(null, function (error) {
        if (!timedOut) request.then(null, function () {});
        pollFailed(error);
      });
  }

  win.addEventListener('error', function (event) {
    var error = event && event.error;
    var message = error !== undefined && error !== null ? describeError(error) : describeError(event && event.message);
    lastFrontendError = {
      type: 'error',
      message: message,
      filename: (event && event.filename) || null,
      lineno: (event && event.lineno) || null,
      colno: (event && event.colno) || null,
      atMs: Date.now(),
    };
  });
  win.addEventListener('unhandledrejection', function (event) {
    lastFrontendError = {
      type: 'unhandledrejection',
      message: describeError(event && event.reason),
      atMs: Date.now(),
    };
  });

  setInterval(poll, POLL_INTERVAL_MS);
  setInterval(function () {
    reportFrontendStatus({ phase: 'heartbeat' }, false);
  }, HEARTBEAT_INTERVAL_MS);
  ensureFallbackBridge(win, invoke);
  poll();
  reportFrontendStatus({ phase: 'started' }, true);
  console.log(ENGINE_TAG + ' ✅ 轮询引擎已启动');
  return {
    poll: poll,
    frontendStatus: frontendStatus,
  };
}

// One engine per document.
if (!window.__ZENTU_BRIDGE_ENGINE__) {
  window.__ZENTU_BRIDGE_ENGINE__ = { startedAt: Date.now() };
  startBridgeEngine(window);
}
