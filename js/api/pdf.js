/*
 * vellora.pdf: PDF documents in the native full-screen viewer.
 *
 *   if (await vellora.pdf.canView('guide.pdf')) {
 *     await vellora.pdf.view('guide.pdf', {
 *       title: 'Guide', page: 3, bookmarks: { enabled: true },
 *       linkHandlers: [{ pattern: '^https?:', close: false }],
 *       onLink: ({ link }) => window.open(link)
 *     });                                  // resolves when the viewer is closed
 *   }
 *   vellora.pdf.close();
 *
 * URLs are resolved against the page's own URL (a file name beside the page, or a
 * file:// URL). view() rejects with a VelloraError whose code is 1 (no url), 2 (no such
 * file) or 3 (a locked PDF: opts.password missing or wrong), or whose detail says the
 * file is not a PDF the viewer can open.
 *
 * Plug-in service: "DocumentViewer".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'DocumentViewer';
  var CONTENT_TYPE = 'application/pdf';
  var NOT_A_PDF = 'the file is not a PDF the viewer can open';
  var options = vellora.api.options;

  // The plug-in answers a file it cannot open with no result at all, which never reaches
  // a callback. Replies come back in the order of the calls and both actions answer at
  // once, so an answer to a question asked right after means the first got none.
  function withNoAnswer(onNone) {
    vellora.exec(function () {
      onNone();
    }, function () {
      onNone();
    }, SERVICE, 'getSupportInfo', []);
  }

  function done() {}

  vellora.pdf = {
    // The content types the viewer shows: ['application/pdf'].
    supportedTypes: function () {
      return vellora.call(SERVICE, 'getSupportInfo', []).then(function (value) {
        return value && Array.isArray(value.supported) ? value.supported : [];
      });
    },
    // Whether the file is there and the viewer can open it.
    canView: function (url, contentType) {
      var error = vellora.api.argumentError('vellora.pdf.canView',
                                            [['url', url, 'text'], ['contentType', contentType, 'text?']]);
      if (error) {
        return Promise.reject(error);
      }
      return new Promise(function (resolve, reject) {
        var answered = false;
        vellora.exec(function (value) {
          answered = true;
          resolve(!!value && value.status === 1);
        }, function (detail) {
          answered = true;
          reject(new vellora.VelloraError(SERVICE, 'canViewDocument', detail));
        }, SERVICE, 'canViewDocument',
        [{ url: String(url), contentType: contentType === undefined ? CONTENT_TYPE : String(contentType) }]);
        withNoAnswer(function () {
          if (!answered) {
            resolve(false);
          }
        });
      });
    },
    // opts: the viewer's options (title, page, autoClose: { onPause }, documentView and
    // navigationView: { closeLabel }, bookmarks, email, print, openWith, outline:
    // { enabled }), and linkHandlers: [{ pattern, close }], onOpen(), onLink({ link,
    // linkPattern }), password (of a locked PDF). Resolves when the viewer is closed.
    view: function (url, opts) {
      var o = options(opts);
      // A missing url is the plug-in's to answer (code 1); any other kind is refused here.
      var error = vellora.api.argumentError('vellora.pdf.view', [
        ['url', url, 'text?'], ['opts', opts, 'object?'], ['opts.password', o.password, 'text?'],
        ['opts.linkHandlers', o.linkHandlers, 'array?'], ['opts.onOpen', o.onOpen, 'function?'],
        ['opts.onLink', o.onLink, 'function?']]);
      if (error) {
        return Promise.reject(error);
      }
      var viewerOptions = {};
      Object.keys(o).forEach(function (key) {
        if (key !== 'linkHandlers' && key !== 'onOpen' && key !== 'onLink' && key !== 'password') {
          viewerOptions[key] = o[key];
        }
      });
      var autoClose = options(viewerOptions.autoClose).onPause === true;
      return new Promise(function (resolve, reject) {
        var answered = false;
        // The plug-in closes the viewer on pause only when the page tells it of the pause.
        function paused() {
          vellora.exec(null, null, SERVICE, 'appPaused', []);
        }
        function finish() {
          if (autoClose) {
            global.document.removeEventListener('pause', paused);
          }
        }
        vellora.exec(function (value) {
          answered = true;
          var status = value && value.status;
          if (status === 1) {
            if (typeof o.onOpen === 'function') {
              o.onOpen();
            }
          } else if (status === 2) {
            if (typeof o.onLink === 'function') {
              o.onLink({ link: value.link, linkPattern: value.linkPattern });
            }
          } else {
            finish();
            resolve();
          }
        }, function (detail) {
          answered = true;
          finish();
          reject(new vellora.VelloraError(SERVICE, 'viewDocument', detail));
        }, SERVICE, 'viewDocument', [{
          url: url === undefined || url === null ? '' : String(url),
          options: viewerOptions,
          linkHandlers: Array.isArray(o.linkHandlers) ? o.linkHandlers : [],
          password: o.password
        }]);
        if (autoClose) {
          global.document.addEventListener('pause', paused);
        }
        withNoAnswer(function () {
          if (!answered) {
            finish();
            reject(new vellora.VelloraError(SERVICE, 'viewDocument', NOT_A_PDF));
          }
        });
      });
    },
    close: function () {
      return vellora.call(SERVICE, 'close', []).then(done);
    },
    // For pages that handle pause themselves: closes a viewer opened with
    // autoClose: { onPause: true }.
    appPaused: function () {
      return vellora.call(SERVICE, 'appPaused', []).then(done);
    },
    appResumed: function () {
      return vellora.call(SERVICE, 'appResumed', []).then(done);
    }
  };
})(typeof window !== 'undefined' ? window : this);
