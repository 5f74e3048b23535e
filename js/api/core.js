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

  // What the numeric codes of a service's failures mean, for messages a person can read:
  // codeTexts[service][code].
  var codeTexts = {};

  function codeText(service, code) {
    var texts = codeTexts[service];
    var text = texts && texts[code];
    return (text || 'failed') + ' (code ' + code + ')';
  }

  // A failure reply: `detail` is what the plug-in answered (a text, a number or an
  // object), `code` its numeric code where it has one.
  function VelloraError(service, action, detail) {
    var text = typeof detail === 'string' ? detail
      : typeof detail === 'number' ? codeText(service, detail)
      : detail && typeof detail.message === 'string' ? detail.message
      : detail && typeof detail.error === 'string' ? detail.error
      : detail && typeof detail.code === 'number' ? codeText(service, detail.code)
      : detail === undefined || detail === null ? 'failed without a reason'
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

  // Arguments are checked before anything is sent. Each check is [name, value, kind]:
  // kind 'text', 'number', 'integer', 'boolean', 'array', 'object', 'function' or
  // 'bindable' (null, a number, a boolean or a text), or a function of the value that says
  // whether it fits; a kind ending in '?' also takes undefined and null. The first check
  // that fails gives a TypeError naming the call and the argument.
  var KINDS = {
    text: ['a text', function (v) { return typeof v === 'string'; }],
    number: ['a number', function (v) { return typeof v === 'number' && isFinite(v); }],
    integer: ['a whole number', function (v) { return typeof v === 'number' && Math.floor(v) === v && isFinite(v); }],
    boolean: ['true or false', function (v) { return typeof v === 'boolean'; }],
    array: ['an array', Array.isArray],
    object: ['an object', function (v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }],
    'function': ['a function', function (v) { return typeof v === 'function'; }],
    bindable: ['null, a number, true or false, or a text', function (v) {
      return v === null || typeof v === 'boolean' || typeof v === 'string' ||
        (typeof v === 'number' && isFinite(v));
    }]
  };

  function describe(value) {
    if (value === null || value === undefined) {
      return String(value);
    }
    if (Array.isArray(value)) {
      return 'an array';
    }
    if (typeof value === 'string') {
      return JSON.stringify(value.length > 40 ? value.slice(0, 40) + '\u2026' : value);
    }
    return typeof value === 'object' ? 'an object' : typeof value + ' ' + String(value);
  }

  function argumentError(where, checks) {
    for (var i = 0; i < checks.length; i += 1) {
      var name = checks[i][0];
      var value = checks[i][1];
      var kind = checks[i][2];
      var wanted;
      var fits;
      if (typeof kind === 'function') {
        wanted = checks[i][3];
        fits = kind(value);
      } else {
        var optional = kind.charAt(kind.length - 1) === '?';
        var entry = KINDS[optional ? kind.slice(0, -1) : kind];
        wanted = entry[0];
        fits = (optional && (value === undefined || value === null)) || entry[1](value);
      }
      if (!fits) {
        return new TypeError(where + ': ' + name + ' must be ' + wanted + ', not ' + describe(value));
      }
    }
    return null;
  }

  // Runs the call when its arguments fit, else rejects with their TypeError.
  function checked(where, checks, run) {
    var error = argumentError(where, checks);
    return error ? Promise.reject(error) : run();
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
  vellora.api = {
    options: options, uniqueId: uniqueId, events: events, checked: checked,
    argumentError: argumentError, codeTexts: codeTexts
  };
})(typeof window !== 'undefined' ? window : this);
