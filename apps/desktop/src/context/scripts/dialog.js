// The dialog facility: window.__ZENTU_SHELL__.dialog.open(options) shows the native open dialog
// and resolves with the chosen path, a list of paths (multiple), or null when cancelled.
(function () {
  'use strict';
  var shell = window.__ZENTU_SHELL__;
  if (!shell || shell.dialog) return;
  shell.dialog = Object.freeze({
    open: function (options) {
      return shell.core.invoke('plugin:dialog|open', { options: options === undefined ? {} : options });
    }
  });
})();
