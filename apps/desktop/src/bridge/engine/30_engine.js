// The bridge engine: the page's half of the bridge protocol. It polls the native queue, runs each
// call on the page's bridge object `zentuAI` (or the fallback bridge until the editor publishes
// one) and posts the results; status reports keep the native side informed of the page's state.
// Writes run one at a time in the order they were taken; reads (the method table's access "read")
// and projectId refusals are answered beside them.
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

  var consecutiveErrors = 0;
  var isPolling = false;
  var lastFrontendError = null;
  var lastReportAt = 0;
  var engineStartedAt = Date.now();
  // Calls whose poll reply came after the poll's limit; they run with the next poll.
  var lateCalls = [];
  // A call was announced while a poll was in progress: poll again as soon as it ends.
  var pollRequested = false;
  // The write being run on the page's bridge ({callId, method}), and the ids the desktop cancelled.
  var runningCall = null;
  var cancelledIds = [];
  // The end of the line of writes, and the writes in it that have not finished, oldest first
  // ({call, started, answered, done: settles when it has finished}).
  var writesDone = Promise.resolve();
  var pendingWrites = [];
  // Reads of the current project never see a project half opened: they run while no project
  // switch does, and a switch starts once the reads already running have ended. Reads that come
  // during a switch run right after it, before the next switch starts.
  var switching = false;
  var readsRunning = 0;
  var readsWaiting = [];
  var switchWaiting = null;

  // How far the page's bridge has got with the running call (0 to 1), when it can tell.
  function runningProgress() {
    if (!runningCall || !win.zentuAI || typeof win.zentuAI.callProgress !== 'function') return null;
    try {
      var progress = win.zentuAI.callProgress(runningCall.method);
      return typeof progress === 'number' && isFinite(progress) ? progress : null;
    } catch (error) {
      return null;
    }
  }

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
      runningCall: runningCall
        ? { callId: runningCall.callId, method: runningCall.method, progress: runningProgress() }
        : null,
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

  // The engine's own fallback bridge, while it is installed.
  var fallbackBridge = null;
  // When project calls stop waiting for the editor's bridge (set by the first call that waits).
  var editorWaitEnds = null;

  function editorBridgePublished() {
    return Boolean(win.zentuAI) && win.zentuAI !== fallbackBridge;
  }

  // A project call that found the fallback: while the editor page is still loading (within the
  // wait window, or at once when the page has begun taking over) it waits for the editor's bridge
  // so that the agent's calls land in the editor; the fallback serves it when none comes in time
  // or the page reports that its start failed.
  function bridgeForCall(bridge, method) {
    var entry = methodEntry(method);
    if (!fallbackBridge || bridge !== fallbackBridge || !entry || !entry.project) return Promise.resolve(bridge);
    var handedOver = fallbackBridge.isHandedOver();
    var now = Date.now();
    // The table's holdMs of the first such call: how long project calls that find only the fallback
    // wait for the editor's own bridge; after that the fallback serves them at once.
    if (editorWaitEnds === null) editorWaitEnds = now + entry.holdMs;
    var limit = handedOver ? bridgeReadyTimeoutMs(method) : Math.min(editorWaitEnds - now, bridgeReadyTimeoutMs(method));
    if (limit <= 0) return Promise.resolve(bridge);
    // The page announces its bridge with the readiness event: the call goes there at once; the
    // timer covers a bridge set without it and the end of the wait.
    return new Promise(function (resolve) {
      var waited = 0;
      var timer = setInterval(function () {
        waited += 100;
        if (editorBridgePublished()) {
          finish(win.zentuAI);
        } else if (waited >= limit || win.__ZENTU_AI_BRIDGE_STATUS__ === 'failed') {
          finish(bridge);
        }
      }, 100);
      function onReady() {
        if (editorBridgePublished()) finish(win.zentuAI);
      }
      function finish(chosen) {
        clearInterval(timer);
        win.removeEventListener(READY_EVENT, onReady);
        resolve(chosen);
      }
      win.addEventListener(READY_EVENT, onReady);
    });
  }

  function enterRead() {
    if (!switching) {
      readsRunning += 1;
      return Promise.resolve();
    }
    return new Promise(function (resolve) {
      readsWaiting.push(resolve);
    });
  }

  function leaveRead() {
    readsRunning -= 1;
    if (readsRunning === 0 && switchWaiting) {
      var start = switchWaiting;
      switchWaiting = null;
      start();
    }
  }

  function enterSwitch() {
    switching = true;
    if (readsRunning === 0) return Promise.resolve();
    return new Promise(function (resolve) {
      switchWaiting = resolve;
    });
  }

  function leaveSwitch() {
    switching = false;
    var admitted = readsWaiting;
    readsWaiting = [];
    readsRunning += admitted.length;
    admitted.forEach(function (resolve) {
      resolve();
    });
  }

  // Runs `run` (a call's projectId check and method) inside the read/switch gate its method needs.
  function gated(method, run) {
    if (readsCurrentProject(method)) return enterRead().then(run).finally(leaveRead);
    if (switchesProject(method)) return enterSwitch().then(run).finally(leaveSwitch);
    return run();
  }

  // Calls the method as its table row says: dotted names on the namespace object, with no
  // argument, the call's args, or one member of them; "ok" methods answer without waiting.
  function executeBridgeMethod(bridge, method, args) {
    var entry = methodEntry(method);
    var dot = method.indexOf('.');
    if (!entry) {
      // The caller named a method this bridge does not have: a refusal of its input, not a page failure.
      if (dot >= 0) throw codedError('未知命名空间: ' + method.split('.')[0], UNKNOWN_METHOD_CODE);
      throw codedError('未知 Bridge 方法: ' + method, UNKNOWN_METHOD_CODE);
    }
    if (entry.answer === 'engine') return capabilitiesAnswer();
    var target = bridge;
    var fn = method;
    if (dot >= 0) {
      target = bridge[method.slice(0, dot)];
      fn = method.slice(dot + 1);
    }
    var running;
    if (entry.args === 'none') running = target[fn]();
    else if (entry.args === 'path') running = target[fn](args.path);
    else if (entry.args === 'seconds') running = target[fn](args.seconds);
    else running = target[fn](args);
    if (entry.answer === 'ok') {
      // Not awaited; a later rejection must not surface as an unhandled one.
      if (hasThen(running)) running.then(null, function () {});
      return { ok: true };
    }
    return running;
  }

  function failureResult(error) {
    var result = { error: true, message: String(error) };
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

  // The desktop stopped waiting for a call: one not yet started is skipped; the running one is
  // stopped where the page's bridge can stop it (an export).
  function onCallCancelled(event) {
    var detail = event && event.detail;
    var callId = detail && typeof detail.callId === 'string' ? detail.callId : null;
    if (!callId) return;
    cancelledIds.push(callId);
    if (cancelledIds.length > MAX_REMEMBERED_CANCELS) cancelledIds.shift();
    if (runningCall && runningCall.callId === callId && win.zentuAI && typeof win.zentuAI.cancelCall === 'function') {
      console.warn(ENGINE_TAG + ' 调用已被取消，停止执行, callId=' + callId);
      try {
        win.zentuAI.cancelCall(runningCall.method);
      } catch (error) {
        console.error(ENGINE_TAG + ' 取消失败:', error);
      }
    }
  }

  // One call; settles when the call is finished, whatever happened to it.
  function runCall(call) {
    var method = call.method;
    var callId = call.call_id;
    if (cancelledIds.indexOf(callId) >= 0) {
      console.warn(ENGINE_TAG + ' 跳过已取消的调用, callId=' + callId);
      return Promise.resolve();
    }
    if (methodEntry(method) && methodEntry(method).answer === 'engine') {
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
    var args = call.args || {};
    return waitForBridge(bridgeReadyTimeoutMs(method))
      .then(function (bridge) {
        return bridgeForCall(bridge, method);
      })
      .then(function (bridge) {
        return gated(method, function () {
          return runOnBridge(bridge, false);
        });
      })
      .then(function (result) {
        console.log(ENGINE_TAG + ' 执行完成，返回结果, callId=' + callId);
        return postAnswer(call, result);
      })
      .then(null, function (error) {
        return failCall(call, error);
      });

    // On the fallback bridge the projectId check and the method are one step that a hand-over
    // waits for; a call that finds the hand-over begun before its check goes to the editor's
    // bridge instead (or, when none comes in time, to the fallback after all).
    function runOnBridge(bridge, afterHandOver) {
      var release = null;
      if (fallbackBridge && bridge === fallbackBridge) {
        release = fallbackBridge.hold(afterHandOver);
        if (!release) {
          return bridgeForCall(bridge, method).then(function (next) {
            return runOnBridge(next, true);
          });
        }
      }
      var settled = function () {
        if (release) release();
      };
      return checkCallProject(bridge, method, args)
        .then(function () {
          return runMethod(bridge);
        })
        .finally(settled);
    }

    function runMethod(bridge) {
      console.log(ENGINE_TAG + ' 执行 ' + method);
      if (cancelledIds.indexOf(callId) >= 0) throw new Error('Bridge 调用已取消: ' + method);
      var running;
      if (isWrite(method)) runningCall = { callId: callId, method: method };
      // Told at once: a method that keeps the page busy from its first step (an export) may hold
      // back the heartbeats for a while, and the native wait reads the running call from here.
      reportFrontendStatus({ phase: 'call_running', method: method, callId: callId }, true);
      try {
        running = executeBridgeMethod(bridge, method, args);
      } catch (error) {
        running = Promise.reject(error);
      }
      var finished = function () {
        if (runningCall && runningCall.callId === callId) runningCall = null;
      };
      // Only the running write reports progress; a read has its plain limit.
      var progressOf = isWrite(method) ? runningProgress : null;
      return withProgressTimeout(running, bridgeCallTimeoutMs(method), method, progressOf).finally(finished);
    }
  }

  // A write naming a projectId is checked as soon as it is taken, as the reads are (so a running
  // switch is not caught half way): a refusal is answered then, without waiting for the writes
  // ahead. When the project is current but a switch ahead of the write will change that, the check
  // is made again once the last such switch has ended. When a write ahead opens that very project,
  // or a check passes, the write is checked in its turn.
  function refuseEarly(write, ahead) {
    var call = write.call;
    var wanted = wantedProject(call.method, call.args);
    if (wanted === undefined) return;
    var switches = ahead.filter(function (other) {
      return switchesProject(other.call.method);
    });
    var opened = switches.some(function (other) {
      return other.call.args && other.call.args.id === wanted;
    });
    if (opened) return;
    var checkNow = function () {
      return waitForBridge(bridgeReadyTimeoutMs(call.method))
        .then(function (bridge) {
          return bridgeForCall(bridge, call.method);
        })
        .then(function (bridge) {
          return enterRead()
            .then(function () {
              return checkCallProject(bridge, call.method, call.args);
            })
            .finally(leaveRead);
        });
    };
    var checked =
      typeof wanted === 'string' && wanted !== ''
        ? checkNow().then(function () {
            var last = switches[switches.length - 1];
            if (last && !write.started) return last.done.then(checkNow);
          })
        : checkCallProject(null, call.method, call.args);
    checked.then(null, function (error) {
      if (write.started || !isProjectRefusal(error) || cancelledIds.indexOf(call.call_id) >= 0) return;
      write.answered = true;
      return failCall(call, error);
    });
  }

  // Puts a write at the end of the line of writes.
  function queueWrite(call) {
    var write = { call: call, started: false, answered: false, done: null };
    var ahead = pendingWrites.slice();
    pendingWrites.push(write);
    refuseEarly(write, ahead);
    var finished = function () {
      pendingWrites.splice(pendingWrites.indexOf(write), 1);
    };
    writesDone = writesDone
      .then(function () {
        if (write.answered) return;
        write.started = true;
        return runCall(call);
      })
      .then(finished, finished);
    write.done = writesDone;
  }

  function takeCall(call) {
    if (isWrite(call.method)) queueWrite(call);
    else runCall(call);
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
    calls.forEach(takeCall);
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
  setInterval(poll, POLL_INTERVAL_MS);
  setInterval(function () {
    reportFrontendStatus({ phase: 'heartbeat' }, false);
  }, HEARTBEAT_INTERVAL_MS);
  fallbackBridge = ensureFallbackBridge(win, invoke);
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
