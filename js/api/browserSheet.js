/*
 * vellora.browserSheet: a web address in the system's browser sheet over the application.
 *
 *   if (await vellora.browserSheet.isAvailable()) {
 *     const stop = vellora.browserSheet.on('closed', () => refresh());
 *     await vellora.browserSheet.show('https://example.org/',
 *         { animated: true, barColor: '#1d3557' });   // resolves once it is open
 *   }
 *   await vellora.browserSheet.hide();
 *
 * Events: 'opened', 'loaded' (its first load finished, also when that failed) and
 * 'closed' (the user closed it; hide() and a later show() send none).
 * show() rejects with a VelloraError whose detail is the plug-in's text ("url can't be
 * empty", "url must start with http or https", "bad url").
 *
 * Plug-in service: "SafariViewController".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'SafariViewController';
  var options = vellora.api.options;
  var EVENTS = ['opened', 'loaded', 'closed'];
  var events = vellora.api.events('vellora.browserSheet', EVENTS);

  vellora.browserSheet = {
    isAvailable: function () {
      return vellora.call(SERVICE, 'isAvailable', []).then(function (value) {
        return value === true;
      });
    },
    // opts: { hidden, animated, transition: 'fade' | …, enterReaderModeIfAvailable,
    //         tintColor, controlTintColor, barColor ('#rrggbb') }
    show: function (url, opts) {
      var error = vellora.api.argumentError('vellora.browserSheet.show',
                                            [['url', url, 'text'], ['opts', opts, 'object?']]);
      if (error) {
        return Promise.reject(error);
      }
      var sheetOptions = {};
      var o = options(opts);
      Object.keys(o).forEach(function (key) {
        sheetOptions[key] = o[key];
      });
      sheetOptions.url = url;
      return new Promise(function (resolve, reject) {
        var opened = false;
        vellora.exec(function (value) {
          var name = value && value.event;
          if (EVENTS.indexOf(name) < 0) {
            return;
          }
          if (name === 'opened' && !opened) {
            opened = true;
            resolve();
          }
          events.fire(name, [name]);
        }, function (detail) {
          reject(new vellora.VelloraError(SERVICE, 'show', detail));
        }, SERVICE, 'show', [sheetOptions]);
      });
    },
    hide: function () {
      return vellora.call(SERVICE, 'hide', []).then(function () {});
    },
    // Calls listener(name) on each 'opened', 'loaded' or 'closed'; returns a function that
    // stops it.
    on: events.on
  };
})(typeof window !== 'undefined' ? window : this);
