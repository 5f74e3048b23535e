/*
 * vellora-api core: promises over vellora.exec.
 *
 *   vellora.call(service, action, args)            -> Promise of the first OK value
 *   vellora.stream(service, action, args, onEvent,
 *                  isEvent)                        -> Promise of the final value;
 *        onEvent(value) hears every OK value isEvent(value) accepts before it
 *   vellora.VelloraError                            what every failure rejects with
 *
 * The plug-in modules below build on these; load vellora.js first.
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  if (!vellora || typeof vellora.exec !== 'function') {
    throw new Error('vellora-api.js needs vellora.js: add <script src="vellora.js"></script> before it');
  }
  if (vellora.call) {
    return;
  }

  // A failure reply: `detail` is what the plug-in answered (a text, a number or an
  // object), `code` its numeric code where it has one.
  function VelloraError(service, action, detail) {
    var text = typeof detail === 'string' ? detail
      : detail && typeof detail.message === 'string' ? detail.message
      : detail && typeof detail.error === 'string' ? detail.error
      : JSON.stringify(detail);
    var error = new Error(service + '.' + action + ': ' + text);
    Object.setPrototypeOf(error, VelloraError.prototype);
    error.name = 'VelloraError';
    error.service = service;
    error.action = action;
    error.detail = detail;
    error.code = typeof detail === 'number' ? detail
      : detail && typeof detail.code === 'number' ? detail.code : undefined;
    return error;
  }
  VelloraError.prototype = Object.create(Error.prototype, {
    constructor: { value: VelloraError, writable: true, configurable: true }
  });

  function call(service, action, args) {
    return new Promise(function (resolve, reject) {
      vellora.exec(function (value) {
        resolve(value);
      }, function (detail) {
        reject(new VelloraError(service, action, detail));
      }, service, action, args || []);
    });
  }

  // For actions that keep their callback: events until the final answer.
  function stream(service, action, args, onEvent, isEvent) {
    return new Promise(function (resolve, reject) {
      vellora.exec(function (value) {
        if (isEvent(value)) {
          if (typeof onEvent === 'function') {
            onEvent(value);
          }
          return;
        }
        resolve(value);
      }, function (detail) {
        reject(new VelloraError(service, action, detail));
      }, service, action, args || []);
    });
  }

  // Options objects from script: anything that is not a plain object counts as none.
  function options(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
  }

  var idCounter = 0;
  function uniqueId(prefix) {
    idCounter += 1;
    return prefix + '-' + Date.now().toString(36) + '-' + idCounter;
  }

  // Named events of a module: on(name, listener) returns a function that stops the
  // listener; fire(name, args) calls every listener, a throwing one only logged.
  function events(module, names) {
    var listeners = {};
    names.forEach(function (name) { listeners[name] = []; });
    return {
      on: function (name, listener) {
        if (!listeners[name] || typeof listener !== 'function') {
          throw new TypeError(module + '.on(name, listener): name is one of ' + names.join(', '));
        }
        listeners[name].push(listener);
        return function () {
          var at = listeners[name].indexOf(listener);
          if (at >= 0) {
            listeners[name].splice(at, 1);
          }
        };
      },
      fire: function (name, args) {
        listeners[name].slice().forEach(function (listener) {
          try {
            listener.apply(null, args);
          } catch (e) {
            console.error(module + ': error in a "' + name + '" listener: ' + e);
          }
        });
      }
    };
  }

  vellora.call = call;
  vellora.stream = stream;
  vellora.VelloraError = VelloraError;
  vellora.api = { options: options, uniqueId: uniqueId, events: events };
})(typeof window !== 'undefined' ? window : this);
