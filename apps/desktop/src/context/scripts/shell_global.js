// The shell's global object: window.__ZENTU_SHELL__.core.invoke(cmd, args) sends a page command
// to the desktop side and resolves with its JSON value or rejects with its error text;
// core.localMediaUrl(path) is the address the page reads a file of an authorized folder from
// (streamed, with HTTP byte ranges).
(function () {
  'use strict';
  if (window.__ZENTU_SHELL__) return;
  var token = __ZENTU_SHELL_TOKEN__;
  var mediaToken = __ZENTU_MEDIA_TOKEN__;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.zentuShell;
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!channel) {
        reject('desktop shell is not available');
        return;
      }
      var message;
      try {
        message = JSON.stringify({ token: token, cmd: String(cmd), args: args === undefined ? null : args });
      } catch (e) {
        reject('arguments of ' + cmd + ' are not serializable: ' + String(e && e.message ? e.message : e));
        return;
      }
      channel.postMessage(message).then(function (reply) {
        var answer;
        try {
          answer = typeof reply === 'string' ? JSON.parse(reply) : reply;
        } catch (e) {
          reject('invalid reply to ' + cmd);
          return;
        }
        if (answer && answer.ok === true) resolve(answer.value === undefined ? null : answer.value);
        else reject(answer && typeof answer.error === 'string' ? answer.error : 'command ' + cmd + ' failed');
      }, function (err) {
        reject(typeof err === 'string' ? err : String(err && err.message ? err.message : err));
      });
    });
  }
  function localMediaUrl(path) {
    return 'zentu://localhost/local-media?token=' + encodeURIComponent(mediaToken) + '&path=' + encodeURIComponent(String(path));
  }
  Object.defineProperty(window, '__ZENTU_SHELL__', {
    value: { core: Object.freeze({ invoke: invoke, localMediaUrl: localMediaUrl }) },
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
