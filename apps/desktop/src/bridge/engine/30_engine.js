// The bridge engine: the page's half of the bridge protocol. It polls the native queue, hands each
// call to the call scheduler (engine-parts), which runs it on the page's bridge object `zentuAI`
// (the document's front, or the fallback bridge where the page published none), within the
// engine's time limits, and posts the results; status reports keep the native side informed of the
// page's state.
// The shell runs this script at the start of every document of the main view, and the native
// side evaluates it again after every page load, so a document keeps the first engine it got and
// ignores later evaluations.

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

  // The name this document's engine gives itself when it takes calls: the desktop fails the calls a
  // document took once it is gone, and tells a new document's polls from the old one's by it. A
  // document brought back from the back-forward cache names itself anew (its old calls were failed).
  var documentId = newDocumentId();
  var consecutiveErrors = 0;
  var isPolling = false;
  var lastFrontendError = null;
  var lastReportAt = 0;
  var engineStartedAt = Date.now();
  // Calls whose poll reply came after the poll's limit; they run with the next poll.
  var lateCalls = [];
  // A call was announced while a poll was in progress: poll again as soon as it ends.
  var pollRequested = false;

  function nonEmpty(value) {
    return value === undefined || value === null || value === '' ? null : value;
  }

  function newDocumentId() {
    return 'doc_' + Date.now().toString(36) + '_' + Math.random().toString(36).slice(2, 12);
  }

  function pageFront() {
    var front = win.__ZENTU_AI_BRIDGE_FRONT__;
    return front && typeof front.serveCall === 'function' ? front : null;
  }

  // Asked of the page's front: which backend answers calls now ("store", "fallback", "editor" or
  // null) and the project agents' calls land in. Without a front, the fallback on the window.
  function bridgeState() {
    var front = pageFront();
    try {
      if (front && typeof front.state === 'function') return front.state();
    } catch (error) {
      return { backend: null, projectId: null };
    }
    var bridge = win.zentuAI;
    if (bridge && fallback && bridge === fallback) return { backend: 'fallback', projectId: fallback.handOver().projectId };
    return { backend: null, projectId: null };
  }

  function frontendStatus(extra) {
    var state = bridgeState();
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
      runningCall: scheduler ? scheduler.runningCall() : null,
      bridgeBackend: state.backend || null,
      projectId: state.projectId || null,
      documentId: documentId,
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

  // A failure as agents read it: an error's own message (without the "Error: " its text would
  // begin with), else the value's text.
  function failureResult(error) {
    var own = error && typeof error.message === 'string' && error.message !== '' ? error.message : null;
    var result = { error: true, message: own !== null ? own : String(error) };
    if (error && typeof error.code === 'string') result.code = error.code;
    return result;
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
      callInvoke('bridge_result', { callId: callId, result: failureResult(error) }),
      RESULT_TIMEOUT_MS,
      'bridge_result_error'
    ).then(
      function () {},
      function (postError) {
        console.error(ENGINE_TAG + ' ❌ bridge_result 也失败:', postError);
      }
    );
  }

  // Posts a call's answer; settles once it landed, or after RESULT_TIMEOUT_MS while it is still
  // on its way (a large answer, such as an export's bytes, on a busy machine). A slow answer is
  // never followed by a second one for the same call: the failure result goes only when the post
  // itself fails, whenever that is.
  function postAnswer(call, result) {
    var callId = call.call_id;
    var posted = callInvoke('bridge_result', { callId: callId, result: result });
    var landed = posted.then(function () {
      console.log(ENGINE_TAG + ' ✅ bridge_result 成功, callId=' + callId);
      return reportFrontendStatus({ phase: 'call_resolved', method: call.method, callId: callId }, true);
    });
    var slow = {};
    var timer = null;
    var wait = new Promise(function (resolve) {
      timer = setTimeout(function () {
        resolve(slow);
      }, RESULT_TIMEOUT_MS);
    });
    return Promise.race([landed, wait]).then(
      function (value) {
        clearTimeout(timer);
        if (value !== slow) return;
        console.warn(ENGINE_TAG + ' bridge_result 超过 ' + RESULT_TIMEOUT_MS + 'ms 仍在送达, callId=' + callId);
        landed.then(null, function (error) {
          return failCall(call, error);
        });
      },
      function (error) {
        clearTimeout(timer);
        throw error;
      }
    );
  }

  // The project agents' calls land in now, as the front (or the fallback on the window) tells it;
  // undefined where the page cannot tell (a bridge published without a front).
  function currentProject() {
    var front = pageFront();
    if (front && typeof front.state === 'function') {
      try {
        return front.state().projectId || null;
      } catch (error) {
        return undefined;
      }
    }
    var bridge = win.zentuAI;
    if (bridge && fallback && bridge === fallback) return fallback.handOver().projectId || null;
    return undefined;
  }

  // The calls a poll took are run by the scheduler; the engine waits for the bridge, keeps the
  // limits, posts the answers and reports. A write whose limit answers is stopped: the scheduler
  // aborts the signal of its road, and the next write goes on.
  var scheduler = createCallScheduler({
    waitForBridge: function (method) {
      return waitForBridge(bridgeReadyTimeoutMs(method));
    },
    front: pageFront,
    limit: function (running, method, progressOf) {
      return withProgressTimeout(running, bridgeCallTimeoutMs(method), method, progressOf);
    },
    waiting: function (call) {
      console.log(
        ENGINE_TAG +
          ' 等待 Bridge 就绪, zentuAI=' +
          Boolean(win.zentuAI) +
          ', zentuAIReady=' +
          Boolean(win.zentuAIReady) +
          ', status=' +
          win.__ZENTU_AI_BRIDGE_STATUS__
      );
      reportFrontendStatus({ phase: 'waiting_bridge', method: call.method, callId: call.call_id }, true);
    },
    running: function (call) {
      console.log(ENGINE_TAG + ' 执行 ' + call.method);
      // Told at once: a method that keeps the page busy from its first step (an export) may hold
      // back the heartbeats for a while, and the native wait reads the running call from here.
      reportFrontendStatus({ phase: 'call_running', method: call.method, callId: call.call_id }, true);
    },
    answer: function (call, result) {
      console.log(ENGINE_TAG + ' 执行完成，返回结果, callId=' + call.call_id);
      return postAnswer(call, result);
    },
    fail: failCall,
    answerItself: function (call) {
      console.log(ENGINE_TAG + ' 直接处理 getCapabilities');
      return callInvoke('bridge_result', { callId: call.call_id, result: capabilitiesAnswer() }).then(
        function () {
          console.log(ENGINE_TAG + ' ✅ getCapabilities 结果已返回');
        },
        function (error) {
          return failCall(call, error);
        }
      );
    },
    warn: function (text) {
      console.warn(ENGINE_TAG + ' ' + text);
    },
    currentProject: currentProject,
  });

  // The desktop stopped waiting for a call (its caller timed out or went away).
  function onCallCancelled(event) {
    var detail = event && event.detail;
    if (detail && typeof detail.callId === 'string') scheduler.cancel(detail.callId);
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

  // Starts the calls a poll took: reads at once, writes at the end of their line.
  function runTaken(calls) {
    reportFrontendStatus({ phase: 'calls_taken', callCount: calls.length }, true);
    console.log(ENGINE_TAG + ' 取到 ' + calls.length + ' 个调用:', callsForLog(calls));
    calls.forEach(scheduler.take);
  }

  // Ends a poll: clears the flag and polls again at once when calls were taken (more may have
  // come meanwhile) or announced while it ran; otherwise the next tick or announcement polls.
  // The next poll is not chained to this one, so a busy stretch builds no promise chain.
  function pollDone(tookCalls) {
    isPolling = false;
    if (tookCalls || pollRequested) {
      pollRequested = false;
      poll();
    }
  }

  function poll() {
    if (isPolling) return Promise.resolve();
    isPolling = true;
    pollRequested = false;
    reportFrontendStatus({ phase: 'polling' }, false);

    if (lateCalls.length > 0) {
      var adopted = lateCalls;
      lateCalls = [];
      runTaken(adopted);
      pollDone(true);
      return Promise.resolve();
    }

    var request = callInvoke('bridge_take_pending_calls', {
      limit: POLL_LIMIT,
      client: CLIENT_ID,
      document: documentId,
      frontendStatus: frontendStatus({ phase: 'polling' }),
    });
    var timedOut = false;
    return withTimeout(request, POLL_TIMEOUT_MS, 'bridge_take_pending_calls')
      .then(
        function (calls) {
          consecutiveErrors = 0;
          if (!Array.isArray(calls) || calls.length === 0) {
            pollDone(false);
            return;
          }
          runTaken(calls);
          pollDone(true);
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

  // The desktop announces every new call with this event; poll at once instead of waiting for
  // the next tick. Without announcements the 250 ms timer still finds every call.
  function onCallAnnounced() {
    if (isPolling) {
      if (!stopped()) pollRequested = true;
      return;
    }
    poll();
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

  win.addEventListener(CALL_EVENT, onCallAnnounced);
  win.addEventListener(CANCEL_EVENT, onCallCancelled);
  win.addEventListener('pageshow', function (event) {
    if (event && event.persisted) documentId = newDocumentId();
  });
  setInterval(poll, POLL_INTERVAL_MS);
  setInterval(function () {
    reportFrontendStatus({ phase: 'heartbeat' }, false);
  }, HEARTBEAT_INTERVAL_MS);
  var fallback = ensureFallbackBridge(win, invoke);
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
