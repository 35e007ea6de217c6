// The shell's global object: window.__ZENTU_SHELL__.core.invoke(cmd, args) sends a page command
// to the desktop side and resolves with its JSON value or rejects with its error text;
// core.localMediaUrl(path) is the address the page reads a file of an authorized folder from
// (streamed, with HTTP byte ranges); core.localMediaFile(path) resolves with { file, path, name,
// mime_type, size }, where `file` is a File that the web view reads from the disk itself (the shell
// answers a hidden file input of the page with it), or rejects with the read command's refusal
// text, or with an Error whose code is "pick_unavailable" when this road cannot be taken;
// core.clipboardMediaFiles() resolves with { files, refused }: the Files of the media files the user
// copied in a file manager (read from the disk by the web view the same way), and { name, reason }
// for each copied path the shell left out ("missing", "not_media", "unreadable").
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
  var picks = Promise.resolve();
  var pickCount = 0;
  function unavailable(text) {
    var error = new Error(text);
    error.code = 'pick_unavailable';
    return error;
  }
  // One pick: a hidden file input named for it, the command `cmd` that has the shell answer that
  // input, and the input's change event. An answer of [] or of { files: [] } means no file comes.
  function pickOnce(cmd, args, multiple) {
    return new Promise(function (resolve, reject) {
      var parent = document.body || document.documentElement;
      if (!parent) return reject(unavailable('the page has no document to pick a file in'));
      var id = 'pick-' + (++pickCount);
      var input = document.createElement('input');
      input.type = 'file';
      input.hidden = true;
      input.multiple = multiple;
      input.setAttribute('data-zentu-media-pick', id);
      parent.appendChild(input);
      var info = null;
      var files = null;
      var settled = false;
      var timer = null;
      function end(error) {
        if (settled) return;
        if (!error && !(info && files)) return;
        settled = true;
        clearTimeout(timer);
        input.remove();
        if (error) reject(error);
        else resolve({ info: info, files: files });
      }
      input.addEventListener('change', function () {
        files = input.files ? Array.prototype.slice.call(input.files) : [];
        end(files.length ? null : unavailable('the file chooser handed the page no file'));
      });
      var sent = { pick: id };
      for (var key in args) sent[key] = args[key];
      invoke(cmd, sent).then(function (value) {
        info = value;
        var listed = Array.isArray(value) ? value : value && Array.isArray(value.files) ? value.files : null;
        if (listed && listed.length === 0) files = [];
        // Otherwise the chooser has been answered; its change event follows.
        else timer = setTimeout(function () { end(unavailable('the picked file never reached the page')); }, 10000);
        end(null);
      }, function (error) {
        // The shell's refusals are the read command's texts; its own failures mean no road.
        var text = typeof error === 'string' ? error : String(error && error.message ? error.message : error);
        end(/^(the page|another local media|command |invalid arguments|local media is not|desktop shell)/.test(text) ? unavailable(text) : text);
      });
    });
  }
  // Picks run one after the other.
  function queuePick(cmd, args, multiple) {
    var result = picks.then(function () { return pickOnce(cmd, args, multiple); });
    picks = result.catch(function () {});
    return result;
  }
  function localMediaFile(path) {
    return queuePick('open_local_media_file', { path: String(path) }, false).then(function (picked) {
      var info = picked.info;
      return { file: picked.files[0], path: info.path, name: info.name, mime_type: info.mime_type, size: info.size };
    });
  }
  function clipboardMediaFiles() {
    return queuePick('open_clipboard_media_files', {}, true).then(function (picked) {
      var refused = picked.info && Array.isArray(picked.info.refused) ? picked.info.refused : [];
      return { files: picked.files, refused: refused };
    });
  }
  Object.defineProperty(window, '__ZENTU_SHELL__', {
    value: { core: Object.freeze({ invoke: invoke, localMediaUrl: localMediaUrl, localMediaFile: localMediaFile, clipboardMediaFiles: clipboardMediaFiles }) },
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
