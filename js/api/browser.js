/*
 * vellora.browser: web pages in a second web view over the application (the in-app
 * browser), in the application's own web view, or in the system's browser.
 *
 *   const page = vellora.browser.open('https://example.org/', '_blank',
 *       { location: false, toolbarposition: 'top', closebuttoncaption: 'Close' });
 *   page.addEventListener('loadstop', async (event) => {
 *     const [title] = await page.executeScript({ code: 'document.title' });
 *     await page.insertCSS({ code: 'body { font-size: 120% }' });
 *   });
 *   page.addEventListener('message', (event) => console.log(event.data));
 *   await page.closed;                      // after the 'exit' event
 *
 * Events (each listener gets the plug-in's event object, with its "type"): 'loadstart',
 * 'loadstop', 'loaderror' (url, code, message), 'beforeload' (url; with the beforeload
 * option, until page.loadAfterBeforeload(url)), 'message' (data: what the page posted to
 * webkit.messageHandlers.vellora_iab as JSON text) and 'exit'.
 *
 * One in-app browser exists at a time: a later open() reuses it and takes its events.
 * Plug-in service: "InAppBrowser".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'InAppBrowser';
  var EVENTS = ['loadstart', 'loadstop', 'loaderror', 'beforeload', 'message', 'exit'];

  // The options text is "name=value,…": a value holding "," or "=" would end its option
  // and start another, so such values are refused instead of passed on.
  function optionsText(value) {
    if (value === undefined || value === null) {
      return '';
    }
    if (typeof value === 'string') {
      return value;
    }
    if (typeof value !== 'object' || Array.isArray(value)) {
      throw new TypeError('vellora.browser.open: options are an object or a text');
    }
    var pieces = [];
    Object.keys(value).forEach(function (name) {
      var option = value[name];
      if (option === undefined || option === null) {
        return;
      }
      var text;
      if (typeof option === 'boolean') {
        // Any yes/no turns beforeload on: false leaves it out.
        if (name === 'beforeload' && !option) {
          return;
        }
        text = option ? 'yes' : 'no';
      } else {
        text = String(option);
      }
      if (/[,=]/.test(name) || /[,=]/.test(text)) {
        throw new TypeError('vellora.browser.open: option ' + name +
                            ' cannot hold "," or "=" (' + text + ')');
      }
      pieces.push(name + '=' + text);
    });
    return pieces.join(',');
  }

  function isEvent(value) {
    return value !== null && typeof value === 'object' && typeof value.type === 'string';
  }

  function inject(action, what, member) {
    var source = what !== null && typeof what === 'object' ? what[member] : undefined;
    if (typeof source !== 'string') {
      return Promise.reject(new TypeError('vellora.browser: ' + member + ' must be a text'));
    }
    return vellora.call(SERVICE, action, [source]);
  }

  // The page the in-app browser shows; dispatch(event) hands it the plug-in's events.
  function Browser(dispatcher) {
    var self = this;
    var listeners = {};
    EVENTS.forEach(function (name) { listeners[name] = []; });
    var exited = false;
    var markClosed;
    this.closed = new Promise(function (resolve) { markClosed = resolve; });

    this.addEventListener = function (name, listener) {
      if (!listeners[name] || typeof listener !== 'function') {
        throw new TypeError('addEventListener(name, listener): name is one of ' + EVENTS.join(', '));
      }
      if (listeners[name].indexOf(listener) < 0) {
        listeners[name].push(listener);
      }
    };
    this.removeEventListener = function (name, listener) {
      var list = listeners[name] || [];
      var at = list.indexOf(listener);
      if (at >= 0) {
        list.splice(at, 1);
      }
    };
    dispatcher.dispatch = function (event) {
      if (exited || !listeners[event.type]) {
        return;
      }
      listeners[event.type].slice().forEach(function (listener) {
        try {
          listener.call(self, event);
        } catch (e) {
          console.error('vellora.browser: error in a "' + event.type + '" listener: ' + e);
        }
      });
      if (event.type === 'exit') {
        exited = true;
        markClosed();
      }
    };
  }

  Browser.prototype.show = function () {
    return vellora.call(SERVICE, 'show', []).then(function () {});
  };
  Browser.prototype.hide = function () {
    return vellora.call(SERVICE, 'hide', []).then(function () {});
  };
  Browser.prototype.close = function () {
    return vellora.call(SERVICE, 'close', []).then(function () {});
  };
  Browser.prototype.loadAfterBeforeload = function (url) {
    return vellora.call(SERVICE, 'loadAfterBeforeload', [String(url)]).then(function () {});
  };
  // { code } resolves with [its value]; { file } (a script's URL) with [] once loaded.
  Browser.prototype.executeScript = function (what) {
    return what && what.file !== undefined ? inject('injectScriptFile', what, 'file')
      : inject('injectScriptCode', what, 'code');
  };
  // { code } (CSS text) or { file } (a style sheet's URL); resolves once inserted.
  Browser.prototype.insertCSS = function (what) {
    var done = function () {};
    return what && what.file !== undefined ? inject('injectStyleFile', what, 'file').then(done)
      : inject('injectStyleCode', what, 'code').then(done);
  };

  vellora.browser = {
    // target: '_blank' (default: the in-app browser), '_self' (the application's web
    // view) or '_system' (the system's browser). options: an object such as
    // { location: false, hidden: true, beforeload: 'get' } or the text
    // "location=no,hidden=yes".
    open: function (url, target, opts) {
      if (typeof url !== 'string') {
        throw new TypeError('vellora.browser.open: url must be a text');
      }
      var text = optionsText(opts);
      var events = {};
      var browser = new Browser(events);
      vellora.exec(function (value) {
        if (isEvent(value)) {
          events.dispatch(value);
        }
      }, function (detail) {
        events.dispatch(isEvent(detail) ? detail
          : { type: 'loaderror', url: url, message: typeof detail === 'string' ? detail : JSON.stringify(detail) });
      }, SERVICE, 'open', [url, target === undefined || target === null ? '_blank' : String(target), text]);
      return browser;
    }
  };
})(typeof window !== 'undefined' ? window : this);
