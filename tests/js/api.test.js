'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage, plain, LIBRARY_SOURCE } = require('./fake-page');

// The promise API as the build ships it: its modules after the bridge, core first.
const API_MODULES = ['core', 'sql', 'storage', 'file', 'http', 'transfer', 'device', 'statusBar',
  'keyboard'];
const API_SOURCE = API_MODULES.map((name) =>
  fs.readFileSync(path.join(__dirname, '..', '..', 'js', 'api', `${name}.js`), 'utf8')).join('\n');

const OK = 1;
const ERROR = 9;

function apiPage() {
  return createPage({ source: LIBRARY_SOURCE + '\n' + API_SOURCE });
}

// Runs `code` in the page and returns the promise it made and the entry it posted.
function start(page, code) {
  const before = page.posted.length;
  const promise = page.run(code);
  assert.equal(page.posted.length, before + 1, `one entry posted by ${code}`);
  const [id, service, action, args] = page.posted.at(-1);
  return { promise, id, service, action, args };
}

function answer(page, call, status, message, keep = false) {
  page.deliver(call.id, status, JSON.stringify(message), keep);
}

describe('argument order of every call, with its defaults', () => {
  const url = 'vlrfile://localhost/persistent/a.txt';
  const cases = [
    ["vellora.sql.open('n.db')", 'SQLitePlugin', 'open', [{ name: 'n.db', dblocation: 'docs' }]],
    ["vellora.sql.deleteDatabase('n.db', { location: 'libs' })", 'SQLitePlugin', 'delete',
      [{ path: 'n.db', dblocation: 'libs' }]],
    ["vellora.storage.setItem('k', 'v')", 'NativeStorage', 'setItem', ['k', 'v']],
    ["vellora.storage.putInt('k', 3)", 'NativeStorage', 'putInt', ['k', 3]],
    ["vellora.storage.getBoolean('k')", 'NativeStorage', 'getBoolean', ['k']],
    ["vellora.storage.useSuite('group')", 'NativeStorage', 'initWithSuiteName', ['group']],
    ["vellora.file.readText('" + url + "')", 'File', 'readAsText', [url, 'UTF-8', 0, -1]],
    ["vellora.file.readBytes('" + url + "', { start: 2, end: 5 })", 'File', 'readAsArrayBuffer',
      [url, 2, 5]],
    ["vellora.file.write('" + url + "', 'x')", 'File', 'write', [url, 'x', 0]],
    ["vellora.file.getFile('vlrfile://localhost/persistent/', 'a.txt', { create: true })", 'File',
      'getFile', ['vlrfile://localhost/persistent/', 'a.txt', { create: true }]],
    ["vellora.file.copyTo('" + url + "', 'vlrfile://localhost/temporary/')", 'File', 'copyTo',
      [url, 'vlrfile://localhost/temporary/']],
    ["vellora.http.get('http://h/', { id: 'r1' })", 'Http', 'get',
      ['http://h/', {}, 0, 60, true, 'text', 'r1']],
    ["vellora.http.del('http://h/', { id: 'r2', timeout: 5, followRedirect: false })", 'Http',
      'delete', ['http://h/', {}, 0, 5, false, 'text', 'r2']],
    ["vellora.http.post('http://h/', { a: 1 }, { id: 'r3', headers: { X: 'y' } })", 'Http', 'post',
      ['http://h/', { a: 1 }, 'json', { X: 'y' }, 0, 60, true, 'text', 'r3']],
    ["vellora.http.uploadFiles('http://h/', [{ path: 'p', name: 'f' }], { id: 'r4' })", 'Http',
      'uploadFiles', ['http://h/', {}, ['p'], ['f'], 0, 60, true, 'text', 'r4']],
    ["vellora.http.downloadFile('http://h/', 'p', { id: 'r5' })", 'Http', 'downloadFile',
      ['http://h/', {}, 'p', 0, 60, true, 'r5']],
    ["vellora.transfer.download('http://h/f', 't', { id: 't1' })", 'FileTransfer', 'download',
      ['http://h/f', 't', false, 't1', null]],
    ['vellora.device.info()', 'Device', 'getDeviceInfo', []],
    ["vellora.statusBar.backgroundColor('#102030')", 'StatusBar', 'backgroundColorByHexString',
      ['#102030']],
    ["vellora.statusBar.backgroundColor('orange')", 'StatusBar', 'backgroundColorByName', ['orange']],
    ["vellora.statusBar.style('lightContent')", 'StatusBar', 'styleLightContent', []],
    ['vellora.statusBar.overlaysWebView(0)', 'StatusBar', 'overlaysWebView', [false]],
    ["vellora.keyboard.setResizeMode('body')", 'Keyboard', 'setResizeMode', ['body']],
    ["vellora.keyboard.setStyle('dark')", 'Keyboard', 'keyboardStyle', ['dark']],
    ['vellora.keyboard.hideFormAccessoryBar(true)', 'Keyboard', 'hideFormAccessoryBar', [true]],
    ["vellora.transfer.upload('s', 'http://h/', { id: 't2', mimeType: 'text/plain' })",
      'FileTransfer', 'upload', ['s', 'http://h/', null, null, 'text/plain', null, false, null,
        null, 't2', null]],
  ];
  for (const [code, service, action, args] of cases) {
    it(code, () => {
      const call = start(apiPage(), code);
      assert.deepEqual([call.service, call.action, call.args], [service, action, args]);
    });
  }
});

describe('replies', () => {
  it('a failure rejects with a VelloraError carrying the detail and its code', async () => {
    const page = apiPage();
    const byObject = start(page, "vellora.call('Svc', 'act', [])");
    answer(page, byObject, ERROR, { code: 7, message: 'no such thing' });
    await assert.rejects(byObject.promise, (e) =>
      e.name === 'VelloraError' && e.code === 7 && e.service === 'Svc' && e.action === 'act' &&
      /no such thing/.test(e.message) && e instanceof page.run('Error') &&
      e instanceof page.vellora.VelloraError);
    const byNumber = start(page, "vellora.call('Svc', 'act', [])");
    answer(page, byNumber, ERROR, 12);
    await assert.rejects(byNumber.promise, (e) => e.code === 12 && e.detail === 12);
  });

  it('storage.getItem resolves null for a missing key and rejects other failures', async () => {
    const page = apiPage();
    const missing = start(page, "vellora.storage.getItem('absent')");
    answer(page, missing, ERROR, 2);
    assert.equal(await missing.promise, null);
    const nullKey = start(page, 'vellora.storage.getItem(null)');
    answer(page, nullKey, ERROR, 3);
    await assert.rejects(nullKey.promise, (e) => e.code === 3);
  });

  it('sql.execute resolves with the rows and rejects with SQLite\'s error', async () => {
    const page = apiPage();
    const opened = start(page, "vellora.sql.open('n.db')");
    answer(page, opened, OK, 'Database opened');
    const db = await opened.promise;
    assert.equal(db.name, 'n.db');
    const select = { promise: db.execute('SELECT ?', [1]) };
    const entry = page.posted.at(-1);
    assert.deepEqual(plain(entry.slice(1)), ['SQLitePlugin', 'backgroundExecuteSqlBatch',
      [{ dbargs: { dbname: 'n.db' }, executes: [{ sql: 'SELECT ?', params: [1] }] }]]);
    page.deliver(entry[0], OK, JSON.stringify([{ type: 'success', result: { rows: [{ x: 1 }], rowsAffected: 0 } }]), false);
    assert.deepEqual(plain(await select.promise), { rows: [{ x: 1 }], rowsAffected: 0 });

    const failing = db.execute('SELEC');
    const failEntry = page.posted.at(-1);
    const error = { code: 5, message: 'near "SELEC": syntax error' };
    page.deliver(failEntry[0], OK, JSON.stringify([{ type: 'error', error, result: error }]), false);
    await assert.rejects(failing, (e) => e.code === 5 && /syntax error/.test(e.message));

    await assert.rejects(db.execute('SELECT 1', 'not an array'), (e) => e.name === 'TypeError');
  });

  it('transfer.download reports progress, then resolves with the entry', async () => {
    const page = apiPage();
    page.run('window.progress = []');
    const call = start(page, "vellora.transfer.download('http://h/f', 't', " +
      '{ onProgress: (p) => progress.push(p.loaded) })');
    answer(page, call, OK, { lengthComputable: true, loaded: 5, total: 10 }, true);
    answer(page, call, OK, { lengthComputable: true, loaded: 10, total: 10 }, true);
    const entry = { isFile: true, isDirectory: false, name: 'f', fullPath: '/f', filesystemName: 'persistent', nativeURL: 'file:///f' };
    answer(page, call, OK, entry, false);
    assert.deepEqual(plain(await call.promise), entry);
    assert.deepEqual(plain(page.run('progress')), [5, 10]);
  });

  it('http failures reject with the response record as detail', async () => {
    const page = apiPage();
    const call = start(page, "vellora.http.get('http://h/missing')");
    answer(page, call, ERROR, { status: 404, error: 'Not Found', url: 'http://h/missing' });
    await assert.rejects(call.promise, (e) => e.detail.status === 404 && /Not Found/.test(e.message));
  });

  it('file.url keeps a path in its file system and escapes what URLs cannot carry', () => {
    const page = apiPage();
    assert.equal(page.run("vellora.file.url('persistent', 'a b/c#d.txt')"),
      'vlrfile://localhost/persistent/a%20b/c%23d.txt');
    assert.equal(page.run("vellora.file.url('temporary', '/')"), 'vlrfile://localhost/temporary/');
  });

  it('one native subscription to network changes serves every listener, in order', async () => {
    const page = apiPage();
    page.run('window.a = []; window.b = []');
    const call = start(page, 'vellora.network.type()');
    page.run('window.stopB = vellora.network.onChange((t) => b.push(t))');
    page.run('vellora.network.onChange((t) => a.push(t))');
    assert.equal(page.posted.length, 1, 'one getConnectionInfo for every listener');
    answer(page, call, OK, 'wifi', true);
    assert.equal(await call.promise, 'wifi');
    page.run('stopB()');
    answer(page, call, OK, 'none', true);
    answer(page, call, OK, '4g', true);
    assert.deepEqual(plain(page.run('a')), ['wifi', 'none', '4g']);
    assert.deepEqual(plain(page.run('b')), ['wifi']);
    assert.equal(await page.run('vellora.network.type()'), '4g');
  });

  it('the keyboard object the plug-in calls tells listeners and makes room in body mode', () => {
    const page = apiPage();
    page.run("window.heard = []; vellora.keyboard.on('show', (h) => heard.push('show ' + h));" +
      "vellora.keyboard.on('hide', () => heard.push('hide'));" +
      'window.body = { style: { height: "" } };');
    page.run('Keyboard.fireOnShow(291); Keyboard.fireOnResize(291, 844, body)');
    assert.equal(page.run('vellora.keyboard.isVisible && vellora.keyboard.height'), 291);
    assert.equal(page.run('body.style.height'), '553px');
    page.run('Keyboard.fireOnHide(); Keyboard.fireOnResize(0, 844, body)');
    assert.equal(page.run('body.style.height'), '');
    assert.deepEqual(plain(page.run('heard')), ['show 291', 'hide']);
    assert.throws(() => page.run("vellora.keyboard.on('typed', () => {})"), /showing, show/);
  });

  it('status bar events reach their own listeners', () => {
    const page = apiPage();
    page.run('window.taps = 0; window.seen = [];' +
      'vellora.statusBar.onTap(() => taps++); vellora.statusBar.onVisibility((v) => seen.push(v))');
    const [id, service, action] = page.posted.at(-1);
    assert.deepEqual([service, action], ['StatusBar', '_ready']);
    page.deliver(id, OK, 'true', true);
    page.deliver(id, OK, JSON.stringify({ type: 'tap' }), true);
    page.deliver(id, OK, 'false', true);
    assert.equal(page.run('taps'), 1);
    assert.deepEqual(plain(page.run('seen')), [true, false]);
    assert.equal(page.run('vellora.statusBar.isVisible'), false);
  });

  it('loading the API without the bridge says which script to add', () => {
    assert.throws(() => createPage({ source: API_SOURCE }), /needs vellora\.js/);
  });
});
