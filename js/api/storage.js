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

  function call(action, args) {
    return vellora.call(SERVICE, action, args);
  }

  function nothing() {}

  var storage = {
    setItem: function (key, value) {
      return call('setItem', [key, value]);
    },
    getItem: function (key) {
      return call('getItem', [key]).catch(function (error) {
        if (error.code === NOT_FOUND) {
          return null;
        }
        throw error;
      });
    },
    remove: function (key) {
      return call('remove', [key]).then(nothing);
    },
    clear: function () {
      return call('clear', []).then(nothing);
    },
    keys: function () {
      return call('keys', []);
    },
    useSuite: function (name) {
      return call('initWithSuiteName', [name]).then(nothing);
    },
    getString: function (key) {
      return call('getString', [key]).then(function (value) {
        return value === undefined ? null : value;
      });
    }
  };

  ['Boolean', 'Int', 'Double', 'String'].forEach(function (type) {
    storage['put' + type] = function (key, value) {
      return call('put' + type, [key, value]);
    };
    if (!storage['get' + type]) {
      storage['get' + type] = function (key) {
        return call('get' + type, [key]);
      };
    }
  });

  vellora.storage = storage;
})(typeof window !== 'undefined' ? window : this);
