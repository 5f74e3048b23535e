/*
 * vellora.device, vellora.app and vellora.network: what the page runs on.
 *
 *   const info = await vellora.device.info();   // { platform: 'Linux', model, version, uuid, … }
 *   const app = await vellora.app.info();       // { name, packageName, versionNumber, versionCode }
 *   await vellora.network.type();               // 'none', 'wifi', 'cellular', '2g', '3g', '4g', 'unknown'
 *   const stop = vellora.network.onChange((type) => banner.hidden = type !== 'none');
 *   stop();
 *
 * Plug-in services: "Device", "AppVersion", "NetworkStatus" (as vellora create lists them).
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;

  vellora.device = {
    info: function () {
      return vellora.call('Device', 'getDeviceInfo', []);
    }
  };

  vellora.app = {
    info: function () {
      var ask = function (action) {
        return vellora.call('AppVersion', action, []).then(function (value) {
          return value === undefined ? null : value;
        });
      };
      return Promise.all([ask('getAppName'), ask('getPackageName'), ask('getVersionNumber'),
                          ask('getVersionCode')]).then(function (values) {
        return { name: values[0], packageName: values[1], versionNumber: values[2],
                 versionCode: values[3] };
      });
    }
  };

  // The plug-in keeps one callback for changes; this module shares it among listeners.
  var listeners = [];
  var current = null;
  var waiting = [];
  var subscribed = false;

  function subscribe() {
    if (subscribed) {
      return;
    }
    subscribed = true;
    vellora.exec(function (type) {
      current = type;
      waiting.splice(0).forEach(function (resolve) { resolve(type); });
      listeners.slice().forEach(function (listener) {
        try {
          listener(type);
        } catch (e) {
          console.error('vellora.network: error in a change listener: ' + e);
        }
      });
    }, function (detail) {
      subscribed = false;
      var error = new vellora.VelloraError('NetworkStatus', 'getConnectionInfo', detail);
      waiting.splice(0).forEach(function (resolve) { resolve(Promise.reject(error)); });
    }, 'NetworkStatus', 'getConnectionInfo', []);
  }

  vellora.network = {
    type: function () {
      if (current !== null) {
        return Promise.resolve(current);
      }
      return new Promise(function (resolve) {
        waiting.push(resolve);
        subscribe();
      });
    },
    // Calls listener(type) on every change, starting with the current type; returns a
    // function that stops it.
    onChange: function (listener) {
      if (typeof listener !== 'function') {
        throw new TypeError('vellora.network.onChange needs a function');
      }
      listeners.push(listener);
      if (current !== null) {
        listener(current);
      }
      subscribe();
      return function () {
        var at = listeners.indexOf(listener);
        if (at >= 0) {
          listeners.splice(at, 1);
        }
      };
    }
  };
})(typeof window !== 'undefined' ? window : this);
