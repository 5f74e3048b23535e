/*
 * vellora.statusBar: the status bar over the application.
 *
 *   vellora.statusBar.hide();  vellora.statusBar.show();
 *   vellora.statusBar.style('lightContent');            // or 'default'
 *   vellora.statusBar.overlaysWebView(false);           // the page starts below it
 *   vellora.statusBar.backgroundColor('#1d3557');       // or a name: 'black', 'orange', …
 *   const stop = vellora.statusBar.onTap(() => window.scrollTo({ top: 0, behavior: 'smooth' }));
 *   vellora.statusBar.onVisibility((visible) => …);
 *
 * Plug-in service: "StatusBar".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'StatusBar';

  // The plug-in answers none of these: each resolves once sent, so awaiting one never
  // waits for ever.
  function send(action, args) {
    vellora.exec(null, null, SERVICE, action, args || []);
    return Promise.resolve();
  }

  var tapListeners = [];
  var visibilityListeners = [];
  var ready = false;

  function each(list, value) {
    list.slice().forEach(function (listener) {
      try {
        listener(value);
      } catch (e) {
        console.error('vellora.statusBar: error in a listener: ' + e);
      }
    });
  }

  // The plug-in sends its events to the one callback "_ready" registers.
  function listen() {
    if (ready) {
      return;
    }
    ready = true;
    vellora.exec(function (event) {
      if (typeof event === 'boolean') {
        statusBar.isVisible = event;
        each(visibilityListeners, event);
      } else if (event && event.type === 'tap') {
        each(tapListeners, event);
      }
    }, null, SERVICE, '_ready', []);
  }

  function adder(list) {
    return function (listener) {
      if (typeof listener !== 'function') {
        throw new TypeError('vellora.statusBar: a listener must be a function');
      }
      list.push(listener);
      listen();
      return function () {
        var at = list.indexOf(listener);
        if (at >= 0) {
          list.splice(at, 1);
        }
      };
    };
  }

  var statusBar = {
    // Whether the status bar shows, as last heard (null before the first event).
    isVisible: null,
    show: function () { return send('show'); },
    hide: function () { return send('hide'); },
    overlaysWebView: function (overlays) { return send('overlaysWebView', [!!overlays]); },
    style: function (style) {
      return send(style === 'lightContent' ? 'styleLightContent' : 'styleDefault');
    },
    backgroundColor: function (colour) {
      var text = String(colour);
      if (text.charAt(0) === '#') {
        return send('backgroundColorByHexString', [text]);
      }
      return send('backgroundColorByName', [text]);
    },
    onTap: adder(tapListeners),
    onVisibility: adder(visibilityListeners),
    // Starts the events (and applies the overlay preference) without a listener.
    ready: listen
  };

  vellora.statusBar = statusBar;
})(typeof window !== 'undefined' ? window : this);
