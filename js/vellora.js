/*
 * vellora.js: the page side of the Vellora bridge.
 *
 * Defines the global `vellora`:
 *   vellora.exec(success, fail, service, action, args)  call a native plug-in
 *   vellora.require(name) / vellora.define(name, factory) tiny module registry
 *   vellora.fireDocumentEvent(name, data, bNoDetach)     used by the shell
 * and fires "deviceready" on the document once the bridge is usable.
 *
 * Plain script, no dependencies: the shell loads it before the app's own scripts.
 */
(function (global) {
  'use strict';

  // A page that includes the library twice must keep its registered callbacks.
  if (global.vellora) {
    return;
  }

  var document = global.document;

  var STATUS_NO_RESULT = 0;
  var STATUS_OK = 1;
  var STATUS_JSON_EXCEPTION = 8;
  var STATUS_ERROR = 9;

  // ---------------------------------------------------------------- base64

  var ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  var PAIRS = new Array(4096);      // 12 bits -> two characters
  var SEXTETS = new Uint8Array(128).fill(255);
  (function () {
    for (var i = 0; i < 4096; i++) {
      PAIRS[i] = ALPHABET.charAt(i >> 6) + ALPHABET.charAt(i & 63);
    }
    for (var j = 0; j < 64; j++) {
      SEXTETS[ALPHABET.charCodeAt(j)] = j;
    }
  })();

  function bytesToBase64(bytes) {
    var n = bytes.length;
    var end = n - (n % 3);
    var out = '';
    var t;
    for (var i = 0; i < end; i += 3) {
      t = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      out += PAIRS[t >> 12] + PAIRS[t & 4095];
    }
    if (n - end === 1) {
      t = bytes[end] << 16;
      out += PAIRS[t >> 12] + '==';
    } else if (n - end === 2) {
      t = (bytes[end] << 16) | (bytes[end + 1] << 8);
      out += PAIRS[t >> 12] + ALPHABET.charAt((t >> 6) & 63) + '=';
    }
    return out;
  }

  function sextetAt(text, i) {
    var c = text.charCodeAt(i);
    var v = c < 128 ? SEXTETS[c] : 255;
    if (v === 255) {
      throw new TypeError('invalid base64 character at ' + i);
    }
    return v;
  }

  // Returns an ArrayBuffer. Padding is optional; any other stray character throws.
  function base64ToArrayBuffer(text) {
    var len = text.length;
    while (len > 0 && text.charCodeAt(len - 1) === 61 /* = */) {
      len--;
    }
    var padding = text.length - len;
    if (padding > 2 || len % 4 === 1 || (padding > 0 && text.length % 4 !== 0)) {
      throw new TypeError('invalid base64 length');
    }
    var out = new Uint8Array(Math.floor(len * 3 / 4));
    var o = 0;
    var i = 0;
    var t;
    for (; i + 4 <= len; i += 4) {
      t = (sextetAt(text, i) << 18) | (sextetAt(text, i + 1) << 12) |
          (sextetAt(text, i + 2) << 6) | sextetAt(text, i + 3);
      out[o++] = t >> 16;
      out[o++] = (t >> 8) & 255;
      out[o++] = t & 255;
    }
    if (len - i >= 2) {
      t = (sextetAt(text, i) << 18) | (sextetAt(text, i + 1) << 12);
      out[o++] = t >> 16;
      if (len - i === 3) {
        t |= sextetAt(text, i + 2) << 6;
        out[o++] = (t >> 8) & 255;
      }
    }
    return out.buffer;
  }

  // ---------------------------------------------------------- byte buffers

  // Tag check instead of instanceof so buffers made in another frame count too.
  function isArrayBuffer(value) {
    return Object.prototype.toString.call(value) === '[object ArrayBuffer]';
  }

  function encodeArgument(value) {
    var bytes;
    if (ArrayBuffer.isView(value)) {
      bytes = new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    } else if (isArrayBuffer(value)) {
      bytes = new Uint8Array(value);
    } else {
      return value;
    }
    return { VLRType: 'ArrayBuffer', data: bytesToBase64(bytes) };
  }

  function isTagged(value, type) {
    return value !== null && typeof value === 'object' && value.VLRType === type;
  }

  function decodePart(value) {
    if (isTagged(value, 'ArrayBuffer') && typeof value.data === 'string') {
      return base64ToArrayBuffer(value.data);
    }
    return value;
  }

  // The list of arguments a callback receives for one result message.
  function decodeMessage(message) {
    if (isTagged(message, 'MultiPart') && Array.isArray(message.messages)) {
      return message.messages.map(decodePart);
    }
    return [decodePart(message)];
  }

  // --------------------------------------------------------------- modules

  var modules = new Map();

  // Throws when the name is taken, so a plug-in cannot replace the bridge.
  function define(name, factory) {
    if (typeof name !== 'string' || typeof factory !== 'function') {
      throw new TypeError('vellora.define(name, factory): name must be a string, factory a function');
    }
    if (modules.has(name)) {
      throw new Error('module ' + name + ' is already defined');
    }
    modules.set(name, { factory: factory, module: null });
  }

  // Factories run lazily, once, as factory(require, exports, module); a returned
  // value other than undefined becomes the exports.
  function require(name) {
    var entry = modules.get(name);
    if (!entry) {
      throw new Error('module ' + name + ' not found');
    }
    if (!entry.module) {
      var module = entry.module = { id: name, exports: {} };
      try {
        var result = entry.factory(require, module.exports, module);
        if (result !== undefined) {
          module.exports = result;
        }
      } catch (e) {
        entry.module = null;    // let a later require try again
        throw e;
      }
    }
    return entry.module.exports;
  }

  // ------------------------------------------------------------------ exec

  // callback id -> { success, fail, held }; `held` lists results that came as script
  // while the reply to the command's message, which may carry its first result, is awaited.
  var callbacks = new Map();
  // Random start so results meant for a previous page load cannot hit new callbacks.
  var callbackCounter = Math.floor(Math.random() * 1e9);

  // Entries queued while native script runs in nativeEvalAndFetch, each kept
  // as its JSON text so a bad argument fails its own exec call, not the fetch.
  var queuedEntries = [];
  var evalDepth = 0;

  function makeCallbackId(service) {
    var counter = String(callbackCounter++);
    // The native side accepts at most 100 characters from this set.
    var prefix = String(service).replace(/[^A-Za-z0-9._-]/g, '').slice(0, 100 - counter.length);
    return prefix + counter;
  }

  // The shell keeps its handler out of the page's reach, in a script world of its own
  // in the top frame, and relays text handed to it over two events on the document;
  // a page that has the handler itself (an engine without worlds) posts to it directly.
  var RELAY_POST = 'vellora:post';
  var RELAY_REPLY = 'vellora:reply';
  var relayCounter = 0;
  var relayed = new Map();
  var CustomEventType = global.CustomEvent;

  var relay = {
    postMessage: function (text) {
      var id = String(++relayCounter);
      var settle = null;
      var reply = new Promise(function (resolve) {
        settle = resolve;
      });
      relayed.set(id, settle);
      var event = new CustomEventType(RELAY_POST, { cancelable: true, detail: id + ' ' + text });
      if (document.dispatchEvent(event)) {
        // Not taken: this document has no bridge.
        relayed.delete(id);
        throw new Error('vellora: no native message handler "vellora"');
      }
      return reply;
    }
  };

  function relayReplied(event) {
    var detail = event.detail;
    if (typeof detail !== 'string') {
      return;
    }
    var space = detail.indexOf(' ');
    var id = space < 0 ? detail : detail.slice(0, space);
    var settle = relayed.get(id);
    if (settle) {
      relayed.delete(id);
      settle(space < 0 ? '' : detail.slice(space + 1));
    }
  }

  function messageHandler() {
    var handlers = global.webkit && global.webkit.messageHandlers;
    if (handlers && handlers.vellora) {
      return handlers.vellora;
    }
    if (!relayPresent()) {
      throw new Error('vellora: no native message handler "vellora"');
    }
    return relay;
  }

  // The relay takes (cancels) an event without an id too; once there, it stays for the
  // document's life.
  var relayFound = false;
  function relayPresent() {
    if (!relayFound && typeof CustomEventType === 'function' && document &&
        typeof document.dispatchEvent === 'function') {
      relayFound = !document.dispatchEvent(
        new CustomEventType(RELAY_POST, { cancelable: true, detail: '' }));
    }
    return relayFound;
  }

  // Replies awaited for posted messages. While one is, further commands gather and
  // leave together at the end of the current task: one message for a burst of calls,
  // while a page that waits for each answer still posts each call at once.
  var awaitedReplies = 0;
  var gatheredTexts = [];
  var gatheredIds = [];

  function hold(callbackId) {
    var callback = callbackId !== null && callbacks.get(callbackId);
    if (callback) {
      callback.held = [];
    }
  }

  // Posts JSON text, an entry or an array of entries. When the page gets a promise
  // for the reply, `settle(text)` runs with the reply's text, or undefined.
  function post(text, callbackIds, settle) {
    // As JSON text: the web view hands text to native code far faster than a
    // structured value, which it would copy and convert on the way.
    var reply = messageHandler().postMessage(text);
    if (!reply || typeof reply.then !== 'function') {
      return;
    }
    awaitedReplies++;
    callbackIds.forEach(hold);
    reply.then(function (replyText) {
      awaitedReplies--;
      settle(replyText);
    }, function () {
      awaitedReplies--;
      settle(undefined);
    });
  }

  function postEntry(text, callbackId) {
    post(text, [callbackId], function (replyText) {
      replied(callbackId, firstResultOf(replyText));
    });
  }

  function postGathered() {
    var texts = gatheredTexts;
    var ids = gatheredIds;
    gatheredTexts = [];
    gatheredIds = [];
    try {
      if (texts.length === 1) {
        postEntry(texts[0], ids[0]);
        return;
      }
      // The reply lists each entry's first result, 0 where it comes later as script.
      post('[' + texts.join(',') + ']', ids, function (replyText) {
        var results = resultsOf(replyText, ids.length);
        ids.forEach(function (id, i) {
          replied(id, results[i]);
        });
      });
    } catch (e) {
      // The calls have returned already: their callbacks hear of it instead.
      ids.forEach(function (id) {
        nativeCallback(id, STATUS_ERROR, 'vellora: the command could not be sent: ' + e, 0);
      });
    }
  }

  function unreadableResult(text) {
    return [STATUS_JSON_EXCEPTION, 'The result could not be delivered: ' + String(text).slice(0, 80), 0];
  }

  function isResult(value) {
    return Array.isArray(value) && value.length === 3;
  }

  // The first result a reply carries, "[status,message,keep]"; undefined when the
  // reply carries none (empty text, or no text at all).
  function firstResultOf(text) {
    if (typeof text !== 'string' || text === '') {
      return undefined;
    }
    var result;
    try {
      result = JSON.parse(text);
    } catch (e) {
      result = null;
    }
    return isResult(result) ? result : unreadableResult(text);
  }

  // The first results a batch's reply carries, one per entry.
  function resultsOf(text, count) {
    var results = new Array(count);
    if (typeof text !== 'string' || text === '') {
      return results;
    }
    var list;
    try {
      list = JSON.parse(text);
    } catch (e) {
      list = null;
    }
    for (var i = 0; i < count; i++) {
      if (!Array.isArray(list)) {
        results[i] = unreadableResult(text);
      } else if (isResult(list[i])) {
        results[i] = list[i];
      } else if (list[i] !== 0 && list[i] !== undefined) {
        // Written out only for the message: a reply's good results are never copied.
        results[i] = unreadableResult(JSON.stringify(list[i]));
      }
    }
    return results;
  }

  // Delivers results held for a callback, in order. A result that has to be fetched
  // holds the callback again; what follows it waits on.
  function release(callback, held) {
    held.forEach(function (args) {
      if (callback.held) {
        callback.held.push(args);
      } else {
        nativeCallback.apply(null, args);
      }
    });
  }

  // Delivers the reply's first result, if any, then the results held meanwhile.
  function replied(callbackId, result) {
    var callback = callbackId !== null && callbacks.get(callbackId);
    if (!callback || !callback.held) {
      return;
    }
    var held = callback.held;
    callback.held = null;
    if (result !== undefined) {
      held.unshift([callbackId, result[0], result[1], result[2]]);
    }
    release(callback, held);
  }

  // A large result comes as the one-time URL of its bytes, which the page fetches: its
  // text would cost the shell several copies. The callback's later results wait for it.
  function fetchMessage(callbackId, callback, status, message, keepCallback) {
    callback.held = [];
    var settle = function (deliveredStatus, value) {
      var held = callback.held;
      callback.held = null;
      held.unshift([callbackId, deliveredStatus, value, keepCallback]);
      release(callback, held);
    };
    global.fetch(message.url).then(function (response) {
      if (!response.ok) {
        throw new Error('status ' + response.status);
      }
      return message.as === 'JSON' ? response.json() : response.arrayBuffer();
    }).then(function (value) {
      settle(status, value);
    }, function (e) {
      settle(STATUS_ERROR, 'vellora: the result could not be fetched: ' + e);
    });
  }

  /*
   * Calls `action` of the native plug-in `service`. success(...values) runs for
   * status OK, fail(message) for a failure status.
   * args: an array, or undefined/null for none. Anything else throws a TypeError
   * (as do non-string service or action names) before a callback is registered.
   */
  function exec(success, fail, service, action, args) {
    if (args === undefined || args === null) {
      args = [];
    }
    if (!Array.isArray(args)) {
      throw new TypeError('vellora.exec: args must be an array');
    }
    if (typeof service !== 'string' || typeof action !== 'string') {
      throw new TypeError('vellora.exec: service and action must be strings');
    }

    var callbackId = null;
    if (typeof success === 'function' || typeof fail === 'function') {
      callbackId = makeCallbackId(service);
      callbacks.set(callbackId, { success: success, fail: fail });
    }
    try {
      var text = JSON.stringify([callbackId, service, action, args.map(encodeArgument)]);
      if (evalDepth > 0) {
        queuedEntries.push(text);
      } else if (awaitedReplies > 0 || gatheredTexts.length > 0) {
        messageHandler();   // a page without the handler hears of it now, as when posting
        if (gatheredTexts.length === 0) {
          Promise.resolve().then(postGathered);
        }
        gatheredTexts.push(text);
        gatheredIds.push(callbackId);
      } else {
        postEntry(text, callbackId);
      }
    } catch (e) {
      if (callbackId !== null) {
        callbacks.delete(callbackId);
      }
      throw e;
    }
  }

  // Called by the shell with each plug-in result.
  function nativeCallback(callbackId, status, message, keepCallback, debug) {
    var callback = callbacks.get(callbackId);
    if (!callback) {
      return;
    }
    if (callback.held) {
      callback.held.push([callbackId, status, message, keepCallback, debug]);
      return;
    }
    if (isTagged(message, 'Fetch') && typeof message.url === 'string' &&
        typeof global.fetch === 'function') {
      fetchMessage(callbackId, callback, status, message, keepCallback);
      return;
    }
    // Forget before calling so a throwing callback cannot stay registered.
    if (!keepCallback) {
      callbacks.delete(callbackId);
    }
    // NoResult only carries the keep-callback flag; other statuses besides OK are failures.
    if (status === STATUS_NO_RESULT) {
      return;
    }
    var handler = status === STATUS_OK ? callback.success : callback.fail;
    if (typeof handler !== 'function') {
      return;
    }
    try {
      handler.apply(null, decodeMessage(message));
    } catch (e) {
      console.error('vellora: error in callback ' + callbackId + ': ' + e, e);
    }
  }

  function takeQueuedText() {
    if (queuedEntries.length === 0) {
      return '';
    }
    var text = '[' + queuedEntries.join(',') + ']';
    queuedEntries = [];
    return text;
  }

  // Runs native script and returns the commands it queued, as JSON text.
  // A nested call leaves the queue to the outermost one, whose caller reads the result.
  function nativeEvalAndFetch(func) {
    evalDepth++;
    try {
      func();
    } catch (e) {
      console.log('exception nativeEvalAndFetch : ' + e);
    } finally {
      evalDepth--;
    }
    return evalDepth > 0 ? '' : takeQueuedText();
  }

  function nativeFetchMessages() {
    return takeQueuedText();
  }

  exec.nativeCallback = nativeCallback;
  exec.nativeEvalAndFetch = nativeEvalAndFetch;
  exec.nativeFetchMessages = nativeFetchMessages;

  define('vellora/exec', function () {
    return exec;
  });

  // ------------------------------------------------------------ doc events

  function createEvent(type, data) {
    var event = new global.Event(type, { bubbles: false, cancelable: false });
    if (data !== null && typeof data === 'object') {
      Object.keys(data).forEach(function (key) {
        // Event's own members (type, target, ...) are read-only; keep them.
        if (!(key in event)) {
          event[key] = data[key];
        }
      });
    }
    return event;
  }

  function fireDocumentEvent(type, data, bNoDetach) {
    var event = createEvent(type, data);
    if (bNoDetach) {
      document.dispatchEvent(event);
    } else {
      global.setTimeout(function () {
        document.dispatchEvent(event);
      }, 0);
    }
  }

  // ----------------------------------------------------------- deviceready

  var deviceReadyEvent = null;
  var addEventListener = document.addEventListener;
  if (typeof addEventListener === 'function') {
    addEventListener.call(document, RELAY_REPLY, relayReplied);
  }

  function callLateListener(listener) {
    try {
      if (typeof listener === 'function') {
        listener.call(document, deviceReadyEvent);
      } else if (listener && typeof listener.handleEvent === 'function') {
        listener.handleEvent(deviceReadyEvent);
      }
    } catch (e) {
      console.error('vellora: error in deviceready listener: ' + e, e);
    }
  }

  // Listeners added after "deviceready" fired still hear it, once, in a later task.
  document.addEventListener = function (type, listener, options) {
    if (type === 'deviceready' && deviceReadyEvent) {
      global.setTimeout(function () {
        callLateListener(listener);
      }, 0);
      return;
    }
    return addEventListener.call(this, type, listener, options);
  };

  function fireDeviceReady() {
    if (deviceReadyEvent) {
      return;
    }
    // Set first: a listener added during this dispatch takes the late path.
    deviceReadyEvent = createEvent('deviceready', null);
    document.dispatchEvent(deviceReadyEvent);
  }

  // Where this file was loaded from; the shell may inject the library itself and
  // then replaces the following statement with a fixed prefix.
  function findVelloraPath() {
    var scripts = typeof document.getElementsByTagName === 'function'
      ? document.getElementsByTagName('script') : [];
    for (var i = scripts.length - 1; i >= 0; i--) {
      var src = scripts[i].getAttribute ? scripts[i].getAttribute('src') || '' : '';
      var match = /vellora\.js(?:[?#]|$)/.exec(src);
      if (match) {
        return src.slice(0, match.index);
      }
    }
    return '';
  }

  var pathPrefix = findVelloraPath();

  global.vellora = {
    exec: exec,
    require: require,
    define: define,
    fireDocumentEvent: fireDocumentEvent,
    pathPrefix: pathPrefix
  };

  if (document.readyState === 'loading') {
    addEventListener.call(document, 'DOMContentLoaded', fireDeviceReady);
  } else {
    // Still deferred, so code loaded in the same task can add its listeners first.
    global.setTimeout(fireDeviceReady, 0);
  }
})(typeof window !== 'undefined' ? window : this);
