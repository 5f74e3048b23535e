/*
 * vellora.opener: files of the application handed to the desktop, in its preview or in
 * an application the user picks.
 *
 *   await vellora.opener.open('/path/in/the/sandbox/report.pdf', { mimeType: 'application/pdf' });
 *   await vellora.opener.open(fileUrl, { preview: false });   // choose an application
 *   await vellora.opener.isInstalled('org.gnome.Evince');      // -> true or false
 *
 * open() resolves when the preview or the chooser goes away, and rejects with a
 * VelloraError whose detail is { status: '9', message } ("File does not exist" or
 * "Could not handle UTI": nothing can show that type).
 *
 * Plug-in service: "FileOpener2".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'FileOpener2';
  var options = vellora.api.options;

  function done() {}

  vellora.opener = {
    // file: a path or a file:// URL (percent-encoded or not). opts: { mimeType (else the
    // file name's extension decides), preview: true (false: choose an application),
    // anchor: [width, height] (where the chooser pops up from) }.
    open: function (file, opts) {
      var error = vellora.api.argumentError('vellora.opener.open',
                                            [['file', file, 'text'], ['opts', opts, 'object?']]);
      if (error) {
        return Promise.reject(error);
      }
      var o = options(opts);
      var args = [String(file), typeof o.mimeType === 'string' ? o.mimeType : '',
                  o.preview === undefined ? true : !!o.preview];
      if (Array.isArray(o.anchor)) {
        args.push(o.anchor);
      }
      return vellora.call(SERVICE, 'open', args).then(done);
    },
    // Offers the file to the applications that can open it.
    openWith: function (file, opts) {
      var error = vellora.api.argumentError('vellora.opener.openWith',
                                            [['file', file, 'text'], ['opts', opts, 'object?']]);
      if (error) {
        return Promise.reject(error);
      }
      var o = options(opts);
      return vellora.call(SERVICE, 'showOpenWithDialog',
                          [String(file), typeof o.mimeType === 'string' ? o.mimeType : ''])
        .then(done);
    },
    // Whether an application with that id (its desktop entry's name) is installed.
    isInstalled: function (appId) {
      var error = vellora.api.argumentError('vellora.opener.isInstalled', [['appId', appId, 'text']]);
      if (error) {
        return Promise.reject(error);
      }
      return vellora.call(SERVICE, 'appIsInstalled', [String(appId)]).then(function (value) {
        return !!value && value.status === 1;
      });
    }
  };
})(typeof window !== 'undefined' ? window : this);
