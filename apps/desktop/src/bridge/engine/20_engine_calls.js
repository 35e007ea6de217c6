// What the bridge engine knows of the calls it runs: the constants of the protocol, the method
// table's answers (the engine's time limits, the capabilities), the time limits with their progress
// grace, and the call list as logged.
var ENGINE_TAG = '[zentu-bridge-engine]';
var CLIENT_ID = 'desktop_injected';
var CALL_EVENT = 'zentu-mcp-call';
// The desktop gave up on a call (its caller timed out or went away): detail {callId, method}.
var CANCEL_EVENT = 'zentu-mcp-cancel';
// A call that outlives its time limit runs on while the page reports progress on it: each time
// the limit passes with more progress than at the last look, it gets this much longer.
var PROGRESS_GRACE_MS = 60000;
var POLL_INTERVAL_MS = 250;
var HEARTBEAT_INTERVAL_MS = 1000;
var REPORT_THROTTLE_MS = 1000;
// Every poll takes all pending calls.
var POLL_LIMIT = Number.MAX_SAFE_INTEGER;
var POLL_TIMEOUT_MS = 5000;
var REPORT_TIMEOUT_MS = 3000;
var RESULT_TIMEOUT_MS = 5000;
var MAX_LOGGED_FAILURES = 3;
var MAX_CONSECUTIVE_FAILURES = 15;
var SECRET_ARG_NAMES = ['aiAgentToken', 'password'];

// The bridge method table (BRIDGE_PROTOCOL, from bridge_methods.json) by name, with its defaults:
// the engine reads its limits and the capabilities; the scheduler has the page's copy.
var METHOD_SPECS = (function () {
  var entries = Object.create(null);
  BRIDGE_PROTOCOL.methods.forEach(function (row) {
    entries[row.name] = Object.assign({ answer: 'result' }, BRIDGE_PROTOCOL.defaults, row);
  });
  return entries;
})();
var CAPABILITIES_METHODS = BRIDGE_PROTOCOL.methods.map(function (row) {
  return row.name;
});

function methodEntry(method) {
  return typeof method === 'string' && Object.prototype.hasOwnProperty.call(METHOD_SPECS, method)
    ? METHOD_SPECS[method]
    : null;
}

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
  var entry = methodEntry(method);
  return entry ? entry.readyMs : BRIDGE_PROTOCOL.defaults.readyMs;
}

// How long the engine lets one method run. The table keeps it no shorter than the longest wait of
// a native caller for the same method, so the page does not give up on work its caller awaits.
function bridgeCallTimeoutMs(method) {
  var entry = methodEntry(method);
  return entry ? entry.callMs : BRIDGE_PROTOCOL.defaults.callMs;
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

// The console keeps what it is given; a line that carried whole arguments (media lists, timelines)
// kept every call's payload alive in the web process, so the line stops at LOG_LINE_LIMIT characters.
var LOG_LINE_LIMIT = 1000;

function callsForLog(calls) {
  var text = JSON.stringify(
    calls.map(function (call) {
      var copy = Object.assign({}, call);
      if (copy.args !== undefined) copy.args = redactSecrets(copy.args);
      return copy;
    })
  );
  if (text.length <= LOG_LINE_LIMIT) return text;
  return text.slice(0, LOG_LINE_LIMIT) + '… (' + (text.length - LOG_LINE_LIMIT) + ' more characters)';
}

// Rejects with "{label} timed out after {ms}ms" once `ms` pass, unless `progressOf()` (when given)
// then reports more progress than at the last look: the call gets PROGRESS_GRACE_MS more, as often
// as the progress goes on.
function withProgressTimeout(promise, ms, label, progressOf) {
  var timer = null;
  var lastProgress = null;
  var expiry = new Promise(function (_resolve, reject) {
    function expired() {
      var progress = progressOf ? progressOf() : null;
      if (typeof progress === 'number' && (lastProgress === null || progress > lastProgress)) {
        lastProgress = progress;
        timer = setTimeout(expired, PROGRESS_GRACE_MS);
        return;
      }
      reject(new Error(label + ' timed out after ' + ms + 'ms'));
    }
    timer = setTimeout(expired, ms);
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

function withTimeout(promise, ms, label) {
  return withProgressTimeout(promise, ms, label, null);
}
