// The "@PLUGIN_SERVICE@" plug-in for the page: promises over the bridge. Load vellora.js
// and vellora-api.js first, then import this module:
//
//   import { hello } from './plugins/@PLUGIN_SERVICE@.js';
//   console.log(await hello('Ada'));   // "Hello, Ada!"
const SERVICE = '@PLUGIN_SERVICE@';

export function hello(name) {
  return globalThis.vellora.call(SERVICE, 'hello', [name]);
}
