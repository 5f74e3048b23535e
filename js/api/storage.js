/*
 * vellora.storage: a typed key-value store kept on disk; every write is on disk before
 * its promise resolves.
 *
 *   await vellora.storage.setItem('name', 'Ada');
 *   await vellora.storage.getItem('name');          // 'Ada', or null when absent
 *   await vellora.storage.putInt('visits', 3);      // typed: Boolean, Int, Double, String
 *   await vellora.storage.getInt('visits');         // 0 when absent
 *   await vellora.storage.keys();
 *   await vellora.storage.remove('name');
 *   await vellora.storage.clear();                  // the application's own keys
 *   await vellora.storage.useSuite('group.shared'); // a named store for what follows
 *
 * Plug-in service: "NativeStorage".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'NativeStorage';
  var NOT_FOUND = 2;

  // NativeStorage's failure codes.
  vellora.api.codeTexts[SERVICE] = {
    1: 'the value could not be written', 2: 'no value is stored under that key',
    3: 'a null reference', 4: 'the value is of a type the store does not keep',
    5: 'the value is not JSON', 6: 'a wrong parameter'
  };

  function call(action, args) {
    return vellora.call(SERVICE, action, args);
  }

  // The key (and value) are checked first: a wrong kind never reaches the store.
  function keyed(action, checks, args) {
    return vellora.api.checked('vellora.storage.' + action, checks, function () {
      return call(action, args);
    });
  }

  function nothing() {}

  var storage = {
    setItem: function (key, value) {
      return keyed('setItem', [['key', key, 'text'], ['value', value, function (v) {
        return v !== undefined && typeof v !== 'function' && typeof v !== 'symbol';
      }, 'a value JSON can hold']], [key, value]);
    },
    getItem: function (key) {
      return keyed('getItem', [['key', key, 'text']], [key]).catch(function (error) {
        if (error.code === NOT_FOUND) {
          return null;
        }
        throw error;
      });
    },
    remove: function (key) {
      return keyed('remove', [['key', key, 'text']], [key]).then(nothing);
    },
    clear: function () {
      return call('clear', []).then(nothing);
    },
    keys: function () {
      return call('keys', []);
    },
    useSuite: function (name) {
      return keyed('initWithSuiteName', [['name', name, 'text']], [name]).then(nothing);
    },
    getString: function (key) {
      return keyed('getString', [['key', key, 'text']], [key]).then(function (value) {
        return value === undefined ? null : value;
      });
    }
  };

  var KIND = { Boolean: 'boolean', Int: 'integer', Double: 'number', String: 'text' };
  ['Boolean', 'Int', 'Double', 'String'].forEach(function (type) {
    storage['put' + type] = function (key, value) {
      return keyed('put' + type, [['key', key, 'text'], ['value', value, KIND[type]]], [key, value]);
    };
    if (!storage['get' + type]) {
      storage['get' + type] = function (key) {
        return keyed('get' + type, [['key', key, 'text']], [key]);
      };
    }
  });

  vellora.storage = storage;
})(typeof window !== 'undefined' ? window : this);
