'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { types } = require('node:util');
const { createPage, recorder, LIBRARY_SOURCE } = require('./fake-page');

const VALID_CALLBACK_ID = /^[A-Za-z0-9._-]{1,100}$/;

function noop() {}

// Registers a success/fail pair through exec and returns them with the callback id.
function registerCall(page, service = 'Svc') {
  const success = recorder();
  const fail = recorder();
  page.vellora.exec(success, fail, service, 'act', []);
  return { success, fail, id: page.posted.at(-1)[0] };
}

describe('module registry', () => {
  it("require('vellora/exec') returns exec with the three native entry points", () => {
    const page = createPage();
    const exec = page.bridge;
    assert.equal(exec, page.vellora.exec);
    for (const name of ['nativeCallback', 'nativeEvalAndFetch', 'nativeFetchMessages']) {
      assert.equal(typeof exec[name], 'function', name);
    }
  });

  it('requiring an unknown module throws an Error naming it', () => {
    const page = createPage();
    assert.throws(() => page.vellora.require('plugin/missing'),
      (e) => e.name === 'Error' && /plugin\/missing/.test(e.message));
  });

  it('define runs the factory lazily and only once', () => {
    const page = createPage();
    let runs = 0;
    page.vellora.define('plugin/a', (require, exports) => {
      runs++;
      exports.exec = require('vellora/exec');
    });
    assert.equal(runs, 0);
    const first = page.vellora.require('plugin/a');
    assert.equal(page.vellora.require('plugin/a'), first);
    assert.equal(first.exec, page.vellora.exec);
    assert.equal(runs, 1);
  });

  it('refuses to redefine a module, so the bridge cannot be replaced', () => {
    const page = createPage();
    assert.throws(() => page.vellora.define('vellora/exec', () => noop), /already defined/);
    assert.equal(page.bridge, page.vellora.exec);
  });
});

describe('exec', () => {
  it('posts a four-element entry, with null id when no callback is a function', () => {
    const page = createPage();
    page.vellora.exec(null, 'not a function', 'Device', 'getInfo', ['a', 1, { b: true }]);
    page.vellora.exec(undefined, undefined, 'Device', 'ping');
    assert.deepEqual(page.posted, [
      [null, 'Device', 'getInfo', ['a', 1, { b: true }]],
      [null, 'Device', 'ping', []],
    ]);
  });

  it('makes a callback id when either callback is a function', () => {
    const page = createPage();
    page.vellora.exec(noop, null, 'Device', 'a', []);
    page.vellora.exec(null, noop, 'Device', 'b', []);
    const [first, second] = page.posted.map((entry) => entry[0]);
    assert.match(first, VALID_CALLBACK_ID);
    assert.match(second, VALID_CALLBACK_ID);
    assert.notEqual(first, second);
  });

  it('keeps callback ids within what the native side accepts, whatever the service name', () => {
    const page = createPage();
    const services = ['In App/Browser $é"\'\n', '$$$', 'x'.repeat(300), 'ok.name_with-dash'];
    for (const service of services) {
      page.vellora.exec(noop, noop, service, 'act', []);
    }
    const ids = page.posted.map((entry) => entry[0]);
    for (const id of ids) assert.match(id, VALID_CALLBACK_ID);
    assert.equal(new Set(ids).size, ids.length);
    // The service name is still sent untouched.
    assert.deepEqual(page.posted.map((entry) => entry[1]), services);
  });

  it('rejects a non-array args with a TypeError and registers nothing', () => {
    const page = createPage();
    for (const args of ['a', 5, { 0: 'a', length: 1 }]) {
      assert.throws(() => page.vellora.exec(noop, noop, 'Svc', 'act', args), { name: 'TypeError' });
    }
    assert.deepEqual(page.posted, []);
  });

  it('forgets the callback when posting fails', () => {
    const page = createPage();
    const success = recorder();
    page.run('window.webkit.messageHandlers.vellora.postMessage = function (entry) {' +
      ' window.lostEntry = entry; throw new Error("gone"); }');
    assert.throws(() => page.vellora.exec(success, null, 'Svc', 'act', []), /gone/);
    page.deliver(page.run('JSON.parse(window.lostEntry)[0]'), 1, '"x"', 0);
    assert.deepEqual(success.calls, []);
  });
});

describe('byte buffer arguments', () => {
  const source = Buffer.from([0, 1, 2, 250, 251, 252, 253, 254, 255, 0x80]);
  // make(realm) builds the argument; bytes is what must be sent.
  const cases = [
    { name: 'empty ArrayBuffer', make: (R) => new R.ArrayBuffer(0), bytes: [] },
    { name: '1-byte ArrayBuffer', make: (R) => new R.Uint8Array([0xfb]).buffer, bytes: [0xfb] },
    { name: '2-byte ArrayBuffer', make: (R) => new R.Uint8Array([0xff, 0xfe]).buffer, bytes: [0xff, 0xfe] },
    { name: '3-byte ArrayBuffer', make: (R) => new R.Uint8Array([0, 0x10, 0x83]).buffer, bytes: [0, 0x10, 0x83] },
    {
      name: 'Uint8Array view with offset takes only its bytes',
      make: (R) => new R.Uint8Array(R.Uint8Array.from(source).buffer, 3, 4),
      bytes: [...source.subarray(3, 7)],
    },
    {
      name: 'Int16Array view with offset',
      make: (R) => new R.Int16Array(R.Uint8Array.from(source).buffer, 2, 3),
      bytes: [...source.subarray(2, 8)],
    },
    {
      name: 'DataView with offset',
      make: (R) => new R.DataView(R.Uint8Array.from(source).buffer, 1, 2),
      bytes: [...source.subarray(1, 3)],
    },
    {
      name: 'every byte value',
      make: (R) => R.Uint8Array.from({ length: 256 }, (_, i) => 255 - i),
      bytes: Array.from({ length: 256 }, (_, i) => 255 - i),
    },
  ];

  // Buffers from the page itself, and from another frame (this test's realm).
  for (const realmName of ['page', 'other frame']) {
    describe(`made in the ${realmName}`, () => {
      for (const { name, make, bytes } of cases) {
        it(name, () => {
          const page = createPage();
          const realm = realmName === 'page'
            ? page.run('({ ArrayBuffer, Uint8Array, Int16Array, DataView })')
            : { ArrayBuffer, Uint8Array, Int16Array, DataView };
          page.vellora.exec(null, null, 'File', 'write', ['name', make(realm), 7]);
          assert.deepEqual(page.posted[0][3], [
            'name',
            { VLRType: 'ArrayBuffer', data: Buffer.from(bytes).toString('base64') },
            7,
          ]);
        });
      }
    });
  }

  it('leaves nested buffers and the caller’s array alone', () => {
    const page = createPage();
    const args = [[new Uint8Array([1, 2])], { buf: new ArrayBuffer(1) }, new Uint8Array([9])];
    page.vellora.exec(null, null, 'Svc', 'act', args);
    const sent = page.posted[0][3];
    assert.deepEqual(sent[0], [{ 0: 1, 1: 2 }]);
    assert.deepEqual(sent[1], { buf: {} });
    assert.deepEqual(sent[2], { VLRType: 'ArrayBuffer', data: 'CQ==' });
    assert.ok(args[2] instanceof Uint8Array);
  });
});

describe('nativeCallback', () => {
  const MESSAGE = '"a \\"quoted\\" text"';
  const cases = [
    { status: 1, keep: 0, called: 'success', kept: false },
    { status: 1, keep: 1, called: 'success', kept: true },
    { status: 2, keep: 0, called: 'fail', kept: false },
    { status: 9, keep: 1, called: 'fail', kept: true },
    { status: 6, keep: 0, called: 'fail', kept: false },
    { status: 0, keep: 0, called: null, kept: false },
    { status: 0, keep: 1, called: null, kept: true },
  ];
  for (const { status, keep, called, kept } of cases) {
    it(`status ${status}, keep ${keep}: calls ${called ?? 'neither'}, ${kept ? 'keeps' : 'forgets'} the callback`, () => {
      const page = createPage();
      const call = registerCall(page);
      page.deliver(call.id, status, MESSAGE, keep);
      const expected = { success: [], fail: [] };
      if (called) expected[called].push(['a "quoted" text']);
      assert.deepEqual({ success: call.success.calls, fail: call.fail.calls }, expected);

      page.deliver(call.id, 1, '"again"', 0);
      assert.equal(call.success.calls.length, (called === 'success' ? 1 : 0) + (kept ? 1 : 0));
    });
  }

  it('passes plain messages as they are', () => {
    const page = createPage();
    const messages = ['null', '0', 'false', '[1,"two"]', '{"code":1,"VLRType":"Other"}', '{"VLRType":"ArrayBuffer"}'];
    const call = registerCall(page);
    for (const message of messages) page.deliver(call.id, 1, message, 1);
    assert.deepEqual(call.success.calls, messages.map((m) => [JSON.parse(m)]));
  });

  it('decodes an ArrayBuffer message into an ArrayBuffer', () => {
    for (const length of [0, 1, 2, 3, 4, 256]) {
      const bytes = Buffer.from(Array.from({ length }, (_, i) => (i * 37 + 255) & 255));
      const page = createPage();
      let received;
      page.vellora.exec((value) => { received = value; }, null, 'Svc', 'read', []);
      page.deliver(page.posted[0][0], 1, JSON.stringify({ VLRType: 'ArrayBuffer', data: bytes.toString('base64') }), 0);
      assert.ok(types.isArrayBuffer(received), `length ${length}`);
      assert.deepEqual(Buffer.from(received), bytes);
    }
  });

  it('spreads a MultiPart message into separate arguments, decoding buffers', () => {
    const page = createPage();
    const call = registerCall(page);
    const message = {
      VLRType: 'MultiPart',
      messages: [
        'text',
        { VLRType: 'ArrayBuffer', data: 'AAEC' },
        42,
        { VLRType: 'ArrayBuffer', data: '' },
        { nested: { VLRType: 'ArrayBuffer', data: 'AA==' } },
      ],
    };
    page.deliver(call.id, 9, JSON.stringify(message), 0);
    assert.deepEqual(call.fail.calls, [[
      'text',
      Buffer.from([0, 1, 2]),
      42,
      Buffer.alloc(0),
      { nested: { VLRType: 'ArrayBuffer', data: 'AA==' } },
    ]]);
  });

  it('reports invalid base64 instead of calling the callback', () => {
    const page = createPage();
    const call = registerCall(page);
    for (const data of ['AA=A', 'A', 'AAA*', 'AA\nAA']) {
      page.deliver(call.id, 1, JSON.stringify({ VLRType: 'ArrayBuffer', data }), 1);
    }
    assert.deepEqual(call.success.calls, []);
    assert.equal(page.logs.error.length, 4);
  });

  it('survives a throwing callback: logs it and keeps the registration rules', () => {
    const page = createPage();
    let throwingCalls = 0;
    const thrower = () => { throwingCalls++; throw new Error('app bug'); };
    page.vellora.exec(thrower, null, 'Svc', 'once', []);
    page.vellora.exec(thrower, null, 'Svc', 'stream', []);
    const other = registerCall(page);
    const [onceId, streamId] = page.posted.map((entry) => entry[0]);

    page.deliver(onceId, 1, '1', 0);
    page.deliver(onceId, 1, '2', 0);
    page.deliver(streamId, 1, '3', 1);
    page.deliver(streamId, 1, '4', 1);
    page.deliver(other.id, 1, '"fine"', 0);

    assert.equal(throwingCalls, 3);
    assert.equal(page.logs.error.length, 3);
    assert.match(page.logs.error[0], /app bug/);
    assert.deepEqual(other.success.calls, [['fine']]);
  });

  it('ignores an unknown callback id', () => {
    const page = createPage();
    const call = registerCall(page);
    page.deliver('Nobody1', 1, '"x"', 0);
    assert.deepEqual(call.success.calls, []);
    assert.deepEqual(page.logs.error, []);
  });
});

describe('results fetched by URL', () => {
  // A fetch whose answer the test gives when it chooses.
  function controlledFetch() {
    const asked = [];
    const fetch = (url) => new Promise((resolve) => asked.push({ url, resolve }));
    return { asked, fetch };
  }
  const bytes = (values) => ({ ok: true, status: 200, arrayBuffer: async () => new Uint8Array(values).buffer });

  it('delivers the fetched bytes in their place: later results of the callback wait for them', async () => {
    const remote = controlledFetch();
    const page = createPage({ fetch: remote.fetch });
    const call = registerCall(page);
    page.deliver(call.id, 1, '{"VLRType":"Fetch","url":"app://localhost/_app_result_/t1","as":"ArrayBuffer"}', 1);
    page.deliver(call.id, 1, '"later"', 0);
    assert.deepEqual(call.success.calls, []);
    assert.deepEqual(remote.asked.map((a) => a.url), ['app://localhost/_app_result_/t1']);
    remote.asked[0].resolve(bytes([1, 2, 3]));
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(call.success.calls.length, 2);
    // The recorder hands an ArrayBuffer over as a Buffer of its bytes.
    assert.deepEqual(call.success.calls[0][0], Buffer.from([1, 2, 3]));
    assert.deepEqual(call.success.calls[1], ['later']);
  });

  it('parses a fetched JSON result, forgets a callback not kept, and fails when the fetch does', async () => {
    const remote = controlledFetch();
    const page = createPage({ fetch: remote.fetch });
    const rows = registerCall(page);
    page.deliver(rows.id, 1, '{"VLRType":"Fetch","url":"u1","as":"JSON"}', 0);
    remote.asked[0].resolve({ ok: true, status: 200, json: async () => [{ a: 1 }] });
    const lost = registerCall(page);
    page.deliver(lost.id, 1, '{"VLRType":"Fetch","url":"u2","as":"ArrayBuffer"}', 0);
    remote.asked[1].resolve({ ok: false, status: 404 });
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(rows.success.calls, [[[{ a: 1 }]]]);
    page.deliver(rows.id, 1, '"after"', 0);
    assert.equal(rows.success.calls.length, 1, 'the callback was forgotten');
    assert.deepEqual(lost.success.calls, []);
    assert.match(lost.fail.calls[0][0], /could not be fetched: Error: status 404/);
  });
});

describe('replies to posted commands', () => {
  // Settled promises run their handlers in the next microtask turns.
  const settle = () => new Promise((resolve) => setImmediate(resolve));

  it('takes the first result from the reply and holds later script results until it is in', async () => {
    const page = createPage({ replies: true });
    const call = registerCall(page);
    // A later result sent as script overtakes the reply on its way to the page.
    page.deliver(call.id, 1, '"second"', 1);
    page.deliver(call.id, 9, '"third"', 0);
    assert.deepEqual(call.success.calls, []);
    page.replies[0].resolve('[1,"first",1]');
    await settle();
    assert.deepEqual(call.success.calls, [['first'], ['second']]);
    assert.deepEqual(call.fail.calls, [['third']]);
    page.deliver(call.id, 1, '"after the end"', 0);
    assert.equal(call.success.calls.length, 2);
  });

  const withoutResult = [
    { what: 'undefined (the reply was dropped)', settle: (r) => r.resolve(undefined) },
    { what: 'an empty text', settle: (r) => r.resolve('') },
    { what: 'a rejection', settle: (r) => r.reject(new Error('engine gone')) },
  ];
  for (const c of withoutResult) {
    it(`a reply of ${c.what} lets every result come as script, in order`, async () => {
      const page = createPage({ replies: true });
      const call = registerCall(page);
      page.deliver(call.id, 1, '"one"', 1);
      c.settle(page.replies[0]);
      await settle();
      page.deliver(call.id, 1, '"two"', 0);
      assert.deepEqual(call.success.calls, [['one'], ['two']]);
    });
  }

  it('a reply it cannot read reaches the error path, not the success path', async () => {
    for (const text of ['[1,"cut', '{"status":1}', '[1,2]']) {
      const page = createPage({ replies: true });
      const call = registerCall(page);
      page.replies[0].resolve(text);
      await settle();
      assert.deepEqual(call.success.calls, [], text);
      assert.equal(call.fail.calls.length, 1, text);
      assert.match(call.fail.calls[0][0], /^The result could not be delivered/);
    }
  });

  it('decodes a reply like a script delivery, byte buffers included', async () => {
    const page = createPage({ replies: true });
    let received;
    page.vellora.exec((value) => { received = value; }, null, 'Svc', 'read', []);
    page.replies[0].resolve('[1,{"VLRType":"ArrayBuffer","data":"AAEC"},0]');
    await settle();
    assert.ok(types.isArrayBuffer(received));
    assert.deepEqual(Buffer.from(received), Buffer.from([0, 1, 2]));
  });

  it('a call without callbacks ignores its reply', async () => {
    const page = createPage({ replies: true });
    page.vellora.exec(null, null, 'Svc', 'fire', []);
    page.replies[0].resolve('[1,"nobody waits",0]');
    await settle();
    assert.deepEqual(page.logs.error, []);
  });
});

describe('calls gathered while a reply is awaited', () => {
  const settle = () => new Promise((resolve) => setImmediate(resolve));

  // Fires `names` in one task after a first call whose reply is still awaited.
  function burst(page, names) {
    const first = registerCall(page);
    const calls = names.map((name) => {
      const success = recorder();
      const fail = recorder();
      page.vellora.exec(success, fail, 'Svc', name, []);
      return { success, fail };
    });
    return { first, calls };
  }

  it('leave as one message at the end of the task, answered slot by slot', async () => {
    const page = createPage({ replies: true });
    const { first, calls } = burst(page, ['a', 'b', 'c']);
    assert.equal(page.posted.length, 1, 'only the first call has left');
    await settle();
    assert.equal(page.posted.length, 2);
    const batch = page.posted[1];
    assert.deepEqual(batch.map((entry) => entry[2]), ['a', 'b', 'c']);

    // b's first result comes later as script and overtakes the reply; it is held.
    page.deliver(batch[1][0], 1, '"b later"', 0);
    page.deliver(batch[0][0], 1, '"a second"', 0);
    page.replies[1].resolve('[[1,"a first",1],0,[9,"c failed",0]]');
    await settle();
    assert.deepEqual(calls[0].success.calls, [['a first'], ['a second']]);
    assert.deepEqual(calls[1].success.calls, [['b later']]);
    assert.deepEqual(calls[2].fail.calls, [['c failed']]);
    assert.deepEqual(first.success.calls, [], 'the first call still awaits its own reply');
  });

  it('a page that waits for each answer posts each call at once', async () => {
    const page = createPage({ replies: true });
    for (let i = 0; i < 3; i++) {
      const call = registerCall(page);
      assert.equal(page.posted.length, i + 1);
      page.replies[i].resolve(`[1,${i},0]`);
      await settle();
      assert.deepEqual(call.success.calls, [[i]]);
    }
  });

  it('a batch reply it cannot read fails every call in it; one without results lets script through', async () => {
    const cases = [
      { reply: '[[1,"a"', failed: true },
      { reply: '{"0":1}', failed: true },
      { reply: '[[1,2]]', failed: [true, false] },
      { reply: undefined, failed: false },
      { reply: '[]', failed: false },
    ];
    for (const c of cases) {
      const page = createPage({ replies: true });
      const { calls } = burst(page, ['a', 'b']);
      await settle();
      page.replies[1].resolve(c.reply);
      await settle();
      calls.forEach((call, i) => {
        const failed = Array.isArray(c.failed) ? c.failed[i] : c.failed;
        assert.equal(call.fail.calls.length, failed ? 1 : 0, `${c.reply} ${i}`);
        if (failed) assert.match(call.fail.calls[0][0], /^The result could not be delivered/);
        assert.deepEqual(call.success.calls, []);
      });
      page.deliver(page.posted[1][1][0], 1, '"by script"', 0);
      const bFailed = Array.isArray(c.failed) ? c.failed[1] : c.failed;
      assert.deepEqual(calls[1].success.calls, bFailed ? [] : [['by script']], String(c.reply));
    }
  });

  it('a gathered call whose message cannot leave hears of it through its error path', async () => {
    const page = createPage({ replies: true });
    const { calls } = burst(page, ['a', 'b']);
    page.run('window.webkit.messageHandlers.vellora.postMessage = function () { throw new Error("gone"); };');
    await settle();
    for (const call of calls) {
      assert.equal(call.fail.calls.length, 1);
      assert.match(call.fail.calls[0][0], /could not be sent: Error: gone/);
    }
  });

  it('a call that cannot be sent still throws at once while others gather', async () => {
    const page = createPage({ replies: true });
    registerCall(page);
    assert.throws(() => page.vellora.exec(noop, noop, 'Svc', 'big', [1n]), /BigInt/);
    page.run('delete window.webkit.messageHandlers.vellora;');
    assert.throws(() => page.vellora.exec(noop, noop, 'Svc', 'lost', []), /no native message handler/);
    await settle();
    assert.equal(page.posted.length, 1, 'neither call left');
  });

  it('a call made while another is gathered keeps its place behind it', async () => {
    const page = createPage({ replies: true });
    burst(page, ['a']);
    // The first reply settles before the end of the task's gathering.
    page.replies[0].resolve('[1,"x",0]');
    page.vellora.exec(null, null, 'Svc', 'b', []);
    await settle();
    assert.deepEqual(page.posted.slice(1).map((message) => message.map((entry) => entry[2])), [['a', 'b']]);
  });
});

describe('evaluate and fetch', () => {
  it('queues commands made by native script and returns them as JSON text', () => {
    const page = createPage();
    const text = page.evalAndFetch(
      "vellora.exec(null, null, 'Svc', 'a', [1, new Uint8Array([255])]);" +
      "vellora.exec(function () {}, null, 'Other', 'b');");
    assert.equal(typeof text, 'string');
    const batch = JSON.parse(text);
    assert.deepEqual(batch.map((entry) => entry.slice(1)), [
      ['Svc', 'a', [1, { VLRType: 'ArrayBuffer', data: '/w==' }]],
      ['Other', 'b', []],
    ]);
    assert.equal(batch[0][0], null);
    assert.match(batch[1][0], VALID_CALLBACK_ID);
    assert.deepEqual(page.posted, []);

    // Drained: nothing left to fetch, and later calls post directly again.
    assert.equal(page.bridge.nativeFetchMessages(), '');
    page.vellora.exec(null, null, 'Svc', 'c', []);
    assert.equal(page.posted.length, 1);
  });

  it('returns empty text when nothing was queued', () => {
    const page = createPage();
    assert.equal(page.evalAndFetch('var x = 1;'), '');
    assert.equal(page.bridge.nativeFetchMessages(), '');
  });

  it('a queued command’s callback receives its result', () => {
    const page = createPage();
    const { exec } = page.vellora;
    const success = recorder();
    const batch = JSON.parse(exec.nativeEvalAndFetch(() => exec(success, null, 'Svc', 'a', [])));
    page.deliver(batch[0][0], 1, '"ok"', 0);
    assert.deepEqual(success.calls, [['ok']]);
  });

  it('logs a throwing function and still returns what it queued', () => {
    const page = createPage();
    const text = page.evalAndFetch("vellora.exec(null, null, 'Svc', 'a', []); throw new Error('boom');");
    assert.deepEqual(JSON.parse(text), [[null, 'Svc', 'a', []]]);
    assert.deepEqual(page.logs.log, ['exception nativeEvalAndFetch : Error: boom']);
    page.vellora.exec(null, null, 'Svc', 'after', []);
    assert.deepEqual(page.posted, [[null, 'Svc', 'after', []]]);
  });

  it('leaves the queue to the outermost call when nested', () => {
    const page = createPage();
    const { exec } = page.vellora;
    let inner;
    const text = page.bridge.nativeEvalAndFetch(() => {
      exec(null, null, 'Svc', 'a', []);
      inner = exec.nativeEvalAndFetch(() => exec(null, null, 'Svc', 'b', []));
      exec(null, null, 'Svc', 'c', []);
    });
    assert.equal(inner, '');
    assert.deepEqual(JSON.parse(text).map((entry) => entry[2]), ['a', 'b', 'c']);
    exec(null, null, 'Svc', 'd', []);
    assert.equal(page.posted.length, 1);
  });

  it('nativeFetchMessages drains what is queued', () => {
    const page = createPage();
    const { exec } = page.vellora;
    let fetched;
    const text = exec.nativeEvalAndFetch(() => {
      exec(null, null, 'Svc', 'a', []);
      fetched = exec.nativeFetchMessages();
    });
    assert.deepEqual(JSON.parse(fetched), [[null, 'Svc', 'a', []]]);
    assert.equal(text, '');
  });

  it('an argument JSON cannot encode fails its own call, not the batch', () => {
    const page = createPage();
    const { exec } = page.vellora;
    const success = recorder();
    let error;
    const text = exec.nativeEvalAndFetch(() => {
      exec(null, null, 'Svc', 'a', []);
      const cyclic = {};
      cyclic.self = cyclic;
      try { exec(success, null, 'Svc', 'bad', [cyclic]); } catch (e) { error = e; }
      exec(null, null, 'Svc', 'b', []);
    });
    assert.ok(error);
    assert.deepEqual(JSON.parse(text).map((entry) => entry[2]), ['a', 'b']);
  });
});

describe('fireDocumentEvent', () => {
  function listen(page, type) {
    const events = [];
    page.document.addEventListener(type, (event) => events.push(event));
    return events;
  }

  it('dispatches synchronously when told not to detach', () => {
    const page = createPage();
    const events = listen(page, 'pause');
    page.run('vellora.fireDocumentEvent("pause", null, true)');
    assert.equal(events.length, 1);
    assert.equal(events[0].type, 'pause');
    assert.equal(events[0].target, page.document);
  });

  it('otherwise dispatches in a later task', () => {
    const page = createPage();
    page.runTasks();
    const events = listen(page, 'resume');
    page.run('vellora.fireDocumentEvent("resume")');
    assert.equal(events.length, 0);
    page.runTasks();
    assert.equal(events.length, 1);
  });

  it('copies the data’s own properties onto the event, keeping the event’s own', () => {
    const page = createPage();
    const events = listen(page, 'custom');
    const data = Object.create({ inherited: 1 });
    Object.assign(data, { url: 'app://x', count: 2, type: 'spoofed' });
    page.vellora.fireDocumentEvent('custom', data, true);
    const [event] = events;
    assert.deepEqual([event.type, event.url, event.count, event.inherited], ['custom', 'app://x', 2, undefined]);
  });
});

describe('deviceready', () => {
  function countDeviceReady(page) {
    const counter = { count: 0 };
    page.document.addEventListener('deviceready', () => counter.count++);
    return counter;
  }

  it('waits for DOMContentLoaded while the document is loading, then fires once', () => {
    const page = createPage({ readyState: 'loading' });
    const counter = countDeviceReady(page);
    const removed = recorder();
    page.document.addEventListener('deviceready', removed);
    page.document.removeEventListener('deviceready', removed);
    page.runTasks();
    assert.equal(counter.count, 0);

    page.document.readyState = 'interactive';
    page.document.dispatchEvent(new Event('DOMContentLoaded'));
    page.document.dispatchEvent(new Event('DOMContentLoaded'));
    page.runTasks();
    assert.equal(counter.count, 1);
    assert.deepEqual(removed.calls, []);
  });

  it('fires in a later task when the document is already parsed', () => {
    const page = createPage({ readyState: 'interactive', load: false });
    const counter = countDeviceReady(page);
    page.load();
    assert.equal(counter.count, 0);
    page.runTasks();
    page.runTasks();
    assert.equal(counter.count, 1);
  });

  it('calls listeners added after it fired, later and once each', () => {
    const page = createPage();
    page.runTasks();
    const late = recorder();
    const handler = { events: [], handleEvent(event) { this.events.push(event.type); } };
    page.document.addEventListener('deviceready', late);
    page.document.addEventListener('deviceready', handler);
    assert.deepEqual(late.calls, []);
    page.runTasks();
    page.runTasks();
    assert.equal(late.calls.length, 1);
    assert.deepEqual(handler.events, ['deviceready']);
  });

  it('still calls a listener that another deviceready listener adds', () => {
    const page = createPage();
    const nested = recorder();
    page.document.addEventListener('deviceready', () => page.document.addEventListener('deviceready', nested));
    page.runTasks();
    assert.equal(nested.calls.length, 1);
  });

  it('a throwing late listener does not stop the next one', () => {
    const page = createPage();
    page.runTasks();
    const after = recorder();
    page.document.addEventListener('deviceready', () => { throw new Error('late bug'); });
    page.document.addEventListener('deviceready', after);
    page.runTasks();
    assert.equal(after.calls.length, 1);
    assert.match(page.logs.error.join('\n'), /late bug/);
  });

  it('leaves other event types to the document', () => {
    const page = createPage();
    page.runTasks();
    const resume = recorder();
    page.document.addEventListener('resume', resume);
    page.document.removeEventListener('resume', resume);
    page.document.dispatchEvent(new Event('resume'));
    page.runTasks();
    assert.deepEqual(resume.calls, []);
  });
});

describe('loading', () => {
  it('a second load keeps the first instance and its callbacks', () => {
    const page = createPage();
    const first = page.vellora;
    const counter = { count: 0 };
    page.document.addEventListener('deviceready', () => counter.count++);
    const call = registerCall(page);
    page.load();
    page.runTasks();
    assert.equal(page.vellora, first);
    assert.equal(counter.count, 1);
    page.deliver(call.id, 1, '"still here"', 0);
    assert.deepEqual(call.success.calls, [['still here']]);
  });

  it('the shell can replace the path prefix statement of an injected copy', () => {
    const statement = 'var pathPrefix = findVelloraPath();';
    assert.equal(LIBRARY_SOURCE.split(statement).length, 2, 'statement present exactly once');
    const page = createPage({ source: LIBRARY_SOURCE.replace(statement, 'var pathPrefix = "/assets/";') });
    assert.equal(page.vellora.pathPrefix, '/assets/');
  });
});
