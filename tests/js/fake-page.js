'use strict';
// A fake page for loading js/vellora.js in a vm context: the global object is
// `window`, the document is a plain EventTarget, posted entries and console
// lines are recorded, and setTimeout queues tasks that runTasks() drains.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { types } = require('node:util');

const LIBRARY_PATH = path.join(__dirname, '..', '..', 'js', 'vellora.js');
const LIBRARY_SOURCE = fs.readFileSync(LIBRARY_PATH, 'utf8');

// With `replies`, postMessage returns a promise, as a handler that replies gives the
// page; the test settles it through page.replies[i].resolve / .reject.
function createPage({ readyState = 'complete', source = LIBRARY_SOURCE, load = true, replies = false, fetch } = {}) {
  const posted = [];
  const pendingReplies = [];
  const logs = { log: [], error: [] };
  const tasks = [];

  const document = new EventTarget();
  document.readyState = readyState;

  const context = {
    document,
    Event,
    atob,
    Blob,
    console: {
      log: (...args) => logs.log.push(args.join(' ')),
      error: (...args) => logs.error.push(String(args[0])),
    },
    setTimeout: (fn, _delay, ...args) => {
      tasks.push(() => fn(...args));
      return tasks.length;
    },
    webkit: {
      messageHandlers: {
        // Entries cross as their JSON text.
        vellora: {
          postMessage: (text) => {
            if (typeof text !== 'string') {
              throw new TypeError('entries are posted as JSON text');
            }
            posted.push(JSON.parse(text));
            if (replies) {
              return new Promise((resolve, reject) => pendingReplies.push({ resolve, reject }));
            }
            return undefined;
          },
        },
      },
    },
  };
  if (fetch) {
    context.fetch = fetch;
  }
  context.window = context;
  vm.createContext(context);

  const page = {
    document,
    posted,
    replies: pendingReplies,
    logs,
    load() {
      vm.runInContext(source, context, { filename: LIBRARY_PATH });
      return page;
    },
    run(code) {
      return vm.runInContext(code, context);
    },
    runTasks() {
      while (tasks.length > 0) tasks.shift()();
    },
    get pendingTasks() {
      return tasks.length;
    },
    get vellora() {
      return context.vellora;
    },
    get bridge() {
      return context.vellora.require('vellora/exec');
    },
    // The exact script the shell evaluates to deliver one result.
    deliver(callbackId, status, messageJson, keepCallback) {
      return page.run(
        `vellora.require('vellora/exec').nativeCallback('${callbackId}',${status},${messageJson},${keepCallback}, 0)`);
    },
    // The exact script the shell evaluates to run plug-in script and fetch commands.
    evalAndFetch(body) {
      return page.run(
        "try{vellora.require('vellora/exec').nativeEvalAndFetch(function(){" + body +
        "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};");
    },
  };
  return load ? page.load() : page;
}

// Values from the page's realm, made comparable with deepStrictEqual here.
function plain(value) {
  if (types.isArrayBuffer(value)) return Buffer.from(value);
  if (value === undefined) return undefined;
  return JSON.parse(JSON.stringify(value));
}

// A callback that records each call's arguments.
function recorder() {
  const calls = [];
  const fn = (...args) => { calls.push(args.map(plain)); };
  fn.calls = calls;
  return fn;
}

module.exports = { createPage, plain, recorder, LIBRARY_SOURCE };
