'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { createPage, plain, LIBRARY_SOURCE } = require('./fake-page');

// The promise API as the build ships it: its modules after the bridge, core first.
const API_MODULES = ['core', 'sql', 'storage', 'file', 'http', 'transfer', 'device', 'statusBar',
  'keyboard', 'pdf', 'browser', 'media', 'browserSheet', 'opener'];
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
    ['vellora.pdf.supportedTypes()', 'DocumentViewer', 'getSupportInfo', []],
    ['vellora.pdf.close()', 'DocumentViewer', 'close', []],
    ['vellora.pdf.appResumed()', 'DocumentViewer', 'appResumed', []],
    ["vellora.browser.open('https://h/')", 'InAppBrowser', 'open', ['https://h/', '_blank', '']],
    ["vellora.browser.open('p.html', null, 'hidden=yes')", 'InAppBrowser', 'open',
      ['p.html', '_blank', 'hidden=yes']],
    ["vellora.browser.open('https://h/', '_self', { location: false, toolbarposition: 'top', " +
      "closebuttoncaption: 'Close', hidden: undefined, beforeload: false })", 'InAppBrowser', 'open',
      ['https://h/', '_self', 'location=no,toolbarposition=top,closebuttoncaption=Close']],
    ["vellora.browser.open('https://h/', '_blank', { beforeload: true, hidespinner: 1 })",
      'InAppBrowser', 'open', ['https://h/', '_blank', 'beforeload=yes,hidespinner=1']],
    ["vellora.media.playVideo('a.webm')", 'StreamingMedia', 'playVideo', ['a.webm', {}]],
    ["vellora.media.playAudio('t.ogg', { bgColor: '#102030', controls: false })", 'StreamingMedia',
      'playAudio', ['t.ogg', { bgColor: '#102030', controls: false }]],
    ['vellora.media.stopAudio()', 'StreamingMedia', 'stopAudio', []],
    ['vellora.browserSheet.isAvailable()', 'SafariViewController', 'isAvailable', []],
    ["vellora.browserSheet.show('https://h/', { animated: true, url: 'https://other/' })",
      'SafariViewController', 'show', [{ animated: true, url: 'https://h/' }]],
    ['vellora.browserSheet.hide()', 'SafariViewController', 'hide', []],
    ["vellora.opener.open('/d/a.pdf')", 'FileOpener2', 'open', ['/d/a.pdf', '', true]],
    ["vellora.opener.open('file:///d/a.txt', { mimeType: 'text/plain', preview: false, " +
      'anchor: [10, 20] })', 'FileOpener2', 'open', ['file:///d/a.txt', 'text/plain', false, [10, 20]]],
    ["vellora.opener.openWith('/d/a.pdf')", 'FileOpener2', 'showOpenWithDialog', ['/d/a.pdf', '']],
    ["vellora.opener.isInstalled('org.example.App')", 'FileOpener2', 'appIsInstalled',
      ['org.example.App']],
  ];
  for (const [code, service, action, args] of cases) {
    it(code, () => {
      const call = start(apiPage(), code);
      assert.deepEqual([call.service, call.action, call.args], [service, action, args]);
    });
  }
});

describe('http bodies and headers', () => {
  const base64 = Buffer.from([0, 1, 254, 255]).toString('base64');
  const cases = [
    ['arraybuffer', (data) => data.constructor.name === 'ArrayBuffer' &&
      [...new Uint8Array(data)].join() === '0,1,254,255'],
    ['blob', (data) => data.constructor.name === 'Blob' && data.type === 'application/x-test' &&
      data.size === 4],
    ['base64', (data) => data === base64],
  ];
  for (const [responseType, check] of cases) {
    it(`responseType ${responseType}`, async () => {
      const page = apiPage();
      for (const code of [`vellora.http.get('http://h/', { responseType: '${responseType}' })`,
        `vellora.http.post('http://h/', {}, { responseType: '${responseType}' })`]) {
        const call = start(page, code);
        answer(page, call, OK, { status: 200, headers: { 'content-type': 'application/x-test' },
          data: base64 });
        const response = await call.promise;
        assert.ok(check(response.data), `${code}: ${response.data}`);
      }
    });
  }
  it('a header given as a list of values is passed as the list', () => {
    const call = start(apiPage(), "vellora.http.get('http://h/', { headers: { A: ['x', 2] } })");
    assert.deepEqual(plain(call.args[1]), { A: ['x', '2'] });
  });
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
    const failing = start(page, "vellora.storage.getItem('k')");
    answer(page, failing, ERROR, 5);
    await assert.rejects(failing.promise, (e) => e.code === 5 &&
      e.message === 'NativeStorage.getItem: the value is not JSON (code 5)');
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

// Settles the microtasks of delivered replies, then tells whether `promise` settled.
async function isSettled(promise) {
  let settled = false;
  promise.then(() => { settled = true; }, () => { settled = true; });
  await new Promise((resolve) => setImmediate(resolve));
  return settled;
}

// Runs `code` and returns the entries it posted, in order.
function postedBy(page, code) {
  const before = page.posted.length;
  const result = page.run(code);
  return { result, entries: page.posted.slice(before) };
}

describe('the document viewer', () => {
  const NO_RESULT = 0;

  it('view hears the opening and the links, and resolves once, when the viewer closes', async () => {
    const page = apiPage();
    page.run('window.heard = []');
    const { result, entries } = postedBy(page, "vellora.pdf.view('guide.pdf', { title: 'Guide', " +
      "page: 3, linkHandlers: [{ pattern: '^https?:', close: true }], onOpen: () => heard.push('open'), " +
      "onLink: (e) => heard.push(e.linkPattern + ' ' + e.link) })");
    const [[id, service, action, args], probe] = entries;
    assert.deepEqual(plain([service, action, args]), ['DocumentViewer', 'viewDocument',
      [{ url: 'guide.pdf', options: { title: 'Guide', page: 3 },
        linkHandlers: [{ pattern: '^https?:', close: true }] }]]);
    page.deliver(id, OK, '{"status":1}', true);
    page.deliver(probe[0], OK, '{"supported":["application/pdf"]}', false);
    page.deliver(id, OK, '{"status":2,"linkPattern":"^https?:","link":"https://h/"}', true);
    assert.equal(await isSettled(result), false, 'open while links arrive');
    page.deliver(id, OK, '{"status":0}', false);
    assert.equal(await result, undefined);
    assert.deepEqual(plain(page.run('heard')), ['open', '^https?: https://h/']);
  });

  // The plug-in answers a file it cannot open with no result, which never reaches a
  // callback: without the follow-up question the promise would wait for ever.
  const unanswered = [
    ['canView', "vellora.pdf.canView('notes.txt')", 'canViewDocument', (p) => p.then((v) => v === false)],
    ['view', "vellora.pdf.view('notes.txt')", 'viewDocument',
      (p) => p.then(() => false, (e) => e.name === 'VelloraError' && /not a PDF/.test(e.message))],
  ];
  for (const [name, code, action, check] of unanswered) {
    it(`${name} settles when the plug-in gives no answer`, async () => {
      const page = apiPage();
      const { result, entries: [call, probe] } = postedBy(page, code);
      assert.deepEqual([call[2], probe[2]], [action, 'getSupportInfo']);
      page.deliver(call[0], NO_RESULT, 'null', false);
      assert.equal(await isSettled(result), false, 'not before the follow-up answer');
      page.deliver(probe[0], OK, '{"supported":["application/pdf"]}', false);
      assert.equal(await check(result), true);
    });
  }

  it('canView answers the plug-in\'s status and view rejects with its error code', async () => {
    const page = apiPage();
    const cases = [['{"status":1}', true], ['{"status":0}', false]];
    for (const [message, expected] of cases) {
      const { result, entries: [call, probe] } = postedBy(page, "vellora.pdf.canView('guide.pdf')");
      assert.deepEqual(plain(call[3]), [{ url: 'guide.pdf', contentType: 'application/pdf' }]);
      page.deliver(call[0], OK, message, false);
      page.deliver(probe[0], OK, '{"supported":["application/pdf"]}', false);
      assert.equal(await result, expected);
    }
    const { result, entries: [call, probe] } = postedBy(page, "vellora.pdf.view('gone.pdf')");
    page.deliver(call[0], ERROR, '{"code":2}', false);
    page.deliver(probe[0], OK, '{"supported":["application/pdf"]}', false);
    await assert.rejects(result, (e) => e.code === 2 && e.action === 'viewDocument');
  });

  it('view hands a password over and a locked file rejects saying it needs one', async () => {
    const page = apiPage();
    const { result, entries: [call, probe] } = postedBy(page,
      "vellora.pdf.view('locked.pdf', { password: 'pw' })");
    assert.deepEqual(plain(call[3]), [{ url: 'locked.pdf', options: {}, linkHandlers: [], password: 'pw' }]);
    page.deliver(call[0], ERROR, '{"code":3,"message":"The document needs a password."}', false);
    page.deliver(probe[0], OK, '{"supported":["application/pdf"]}', false);
    await assert.rejects(result, (e) => e.code === 3 &&
      e.message === 'DocumentViewer.viewDocument: The document needs a password.');
  });

  it('a viewer asked to close on pause is told of the pause while it is open', async () => {
    const page = apiPage();
    const { result, entries: [call] } = postedBy(page,
      "vellora.pdf.view('guide.pdf', { autoClose: { onPause: true } })");
    page.deliver(call[0], OK, '{"status":1}', true);
    page.document.dispatchEvent(new Event('pause'));
    assert.equal(page.posted.at(-1)[2], 'appPaused');
    page.deliver(call[0], OK, '{"status":0}', false);
    await result;
    const count = page.posted.length;
    page.document.dispatchEvent(new Event('pause'));
    assert.equal(page.posted.length, count, 'no pause call once closed');
  });
});

describe('the in-app browser', () => {
  it('events reach their listeners until removed, and exit ends them', async () => {
    const page = apiPage();
    page.run('window.heard = []; window.seen = (e) => heard.push(e.type + " " + (e.url || ""));');
    const { result: browser, entries: [[id]] } = postedBy(page,
      "vellora.browser.open('https://h/')");
    browser.addEventListener('loadstart', page.run('seen'));
    browser.addEventListener('loaderror', page.run('seen'));
    browser.addEventListener('message', (e) => page.run('heard').push(`message ${e.data.n}`));
    browser.addEventListener('exit', page.run('seen'));
    page.deliver(id, OK, 'null', true);
    page.deliver(id, OK, '{"type":"loadstart","url":"https://h/"}', true);
    page.deliver(id, ERROR, '{"type":"loaderror","url":"https://h/x","code":-1009,"message":"offline"}', true);
    browser.removeEventListener('loadstart', page.run('seen'));
    page.deliver(id, OK, '{"type":"loadstart","url":"https://h/y"}', true);
    page.deliver(id, OK, '{"type":"message","data":{"n":7}}', true);
    assert.equal(await isSettled(browser.closed), false);
    page.deliver(id, OK, '{"type":"exit"}', false);
    await browser.closed;
    assert.deepEqual(plain(page.run('heard')),
      ['loadstart https://h/', 'loaderror https://h/x', 'message 7', 'exit ']);
    assert.throws(() => browser.addEventListener('loadend', () => {}), /loadstart, loadstop/);
  });

  it('executeScript and insertCSS answer with the page\'s reply', async () => {
    const page = apiPage();
    page.run("window.b = vellora.browser.open('https://h/')");
    const cases = [
      ["b.executeScript({ code: '1+1' })", 'injectScriptCode', ['1+1'], OK, '[2]', [2]],
      ["b.executeScript({ file: 'x.js' })", 'injectScriptFile', ['x.js'], OK, '[]', []],
      ["b.insertCSS({ code: 'p{}' })", 'injectStyleCode', ['p{}'], OK, '[]', undefined],
      ["b.insertCSS({ file: 's.css' })", 'injectStyleFile', ['s.css'], OK, '[]', undefined],
    ];
    for (const [code, action, args, status, message, expected] of cases) {
      const call = start(page, code);
      assert.deepEqual([call.service, call.action, call.args], ['InAppBrowser', action, args]);
      answer(page, call, status, JSON.parse(message));
      assert.deepEqual(plain(await call.promise), expected);
    }
    const unreadable = start(page, "b.executeScript({ code: 'bad' })");
    page.deliver(unreadable.id, 8, 'null', false);
    await assert.rejects(unreadable.promise, (e) => e.name === 'VelloraError' && e.action === 'injectScriptCode');
    const before = page.posted.length;
    await assert.rejects(page.run('b.executeScript({ code: 42 })'), (e) => e.name === 'TypeError');
    assert.equal(page.posted.length, before, 'nothing sent for code that is not text');
  });

  it('an option value that would start another option is refused before anything is sent', () => {
    const page = apiPage();
    for (const value of ["'Close,hidden=yes'", "'a=b'"]) {
      assert.throws(() => page.run(`vellora.browser.open('https://h/', '_blank', { closebuttoncaption: ${value} })`),
        /cannot hold/);
    }
    assert.throws(() => page.run('vellora.browser.open(42)'), /url must be a text/);
    assert.equal(page.posted.length, 0);
  });
});

describe('media, the browser sheet and the file opener', () => {
  it('playback resolves when it ends and rejects with the player\'s failure', async () => {
    const page = apiPage();
    const ended = start(page, "vellora.media.playVideo('clip.webm')");
    answer(page, ended, OK, true);
    assert.equal(await ended.promise, true);
    const failed = start(page, "vellora.media.playAudio('gone.ogg')");
    answer(page, failed, ERROR, 'Unknown error.');
    await assert.rejects(failed.promise, (e) => e.detail === 'Unknown error.' && /Unknown error/.test(e.message));
    await assert.rejects(page.run('vellora.media.playVideo(null)'), (e) => e.name === 'TypeError');
  });

  it('show resolves once the sheet is open, and its events reach the listeners', async () => {
    const page = apiPage();
    page.run('window.heard = []; window.stopLoaded = vellora.browserSheet.on("loaded", (n) => heard.push(n));' +
      'vellora.browserSheet.on("closed", (n) => heard.push(n))');
    const shown = start(page, "vellora.browserSheet.show('https://h/')");
    answer(page, shown, OK, { event: 'opened' }, true);
    await shown.promise;
    answer(page, shown, OK, { event: 'loaded' }, true);
    page.run('stopLoaded()');
    answer(page, shown, OK, { event: 'loaded' }, true);
    answer(page, shown, OK, { event: 'closed' }, false);
    assert.deepEqual(plain(page.run('heard')), ['loaded', 'closed']);
    const refused = start(page, "vellora.browserSheet.show('ftp://h/')");
    answer(page, refused, ERROR, 'url must start with http or https');
    await assert.rejects(refused.promise, (e) => e.detail === 'url must start with http or https');
  });

  it('open resolves when the preview goes away and rejects with the plug-in\'s message', async () => {
    const page = apiPage();
    const opened = start(page, "vellora.opener.open('/d/a.pdf')");
    answer(page, opened, OK, '');
    assert.equal(await opened.promise, undefined);
    const missing = start(page, "vellora.opener.open('/d/none.pdf')");
    answer(page, missing, ERROR, { status: '9', message: 'File does not exist' });
    await assert.rejects(missing.promise, (e) => /File does not exist/.test(e.message) && e.detail.status === '9');
    for (const [status, expected] of [[1, true], [0, false]]) {
      const asked = start(page, "vellora.opener.isInstalled('org.example.App')");
      answer(page, asked, OK, { status });
      assert.equal(await asked.promise, expected);
    }
  });
});

describe('arguments of the wrong kind', () => {
  // Each rejects with a TypeError naming the call and the argument, and sends nothing.
  const cases = [
    ['vellora.sql.open(42)', 'vellora.sql.open: name must be a text, not number 42'],
    ["vellora.sql.open('n.db', { location: 'elsewhere' })",
      "vellora.sql.open: opts.location must be 'docs', 'libs' or 'nosync', not \"elsewhere\""],
    ['vellora.sql.deleteDatabase()', 'vellora.sql.deleteDatabase: name must be a text, not undefined'],
    ["vellora.storage.putInt('k', 'abc')", 'vellora.storage.putInt: value must be a whole number, not "abc"'],
    ["vellora.storage.putInt('k', 1.5)", 'vellora.storage.putInt: value must be a whole number, not number 1.5'],
    ["vellora.storage.putBoolean('k', 1)", 'vellora.storage.putBoolean: value must be true or false, not number 1'],
    ["vellora.storage.putDouble('k', NaN)", 'vellora.storage.putDouble: value must be a number, not number NaN'],
    ['vellora.storage.getItem(null)', 'vellora.storage.getItem: key must be a text, not null'],
    ["vellora.storage.setItem('k')", 'vellora.storage.setItem: value must be a value JSON can hold, not undefined'],
    ['vellora.file.readText(12)', 'vellora.file.readText: url must be a text, not number 12'],
    ["vellora.file.readBytes('u', { start: '2' })", 'vellora.file.readBytes: opts.start must be a whole number, not "2"'],
    ["vellora.file.write('u', { text: 'x' })",
      'vellora.file.write: data must be a text, an ArrayBuffer or a typed array, not an object'],
    ["vellora.file.truncate('u', '3')", 'vellora.file.truncate: length must be a whole number, not "3"'],
    ['vellora.http.get(["http://h/"])', 'vellora.http.get: url must be a text, not an array'],
    ["vellora.http.post('http://h/', {}, { headers: 'X: y' })",
      'vellora.http.post: opts.headers must be an object, not "X: y"'],
    ["vellora.http.uploadFiles('http://h/', [{ path: 1, name: 'f' }])",
      'vellora.http.uploadFiles: files[0] must be { path, name } with texts, not an object'],
    ["vellora.http.setServerTrustMode('off')",
      "vellora.http.setServerTrustMode: mode must be 'default', 'legacy', 'nocheck' or 'pinned', not \"off\""],
    ["vellora.transfer.download('http://h/a', 7)", 'vellora.transfer.download: target must be a text, not number 7'],
    ["vellora.media.playVideo('a.webm', 'fast')", 'vellora.media.playVideo: opts must be an object, not "fast"'],
    ["vellora.pdf.view('a.pdf', { password: 1234 })", 'vellora.pdf.view: opts.password must be a text, not number 1234'],
    ['vellora.pdf.canView({})', 'vellora.pdf.canView: url must be a text, not an object'],
    ['vellora.opener.open(null)', 'vellora.opener.open: file must be a text, not null'],
    ['vellora.browserSheet.show(5)', 'vellora.browserSheet.show: url must be a text, not number 5'],
  ];
  for (const [code, message] of cases) {
    it(code, async () => {
      const page = apiPage();
      const before = page.posted.length;
      const result = page.run(code);
      assert.equal(page.posted.length, before, 'nothing sent');
      await assert.rejects(result, (e) => e instanceof page.run('TypeError') && e.message === message);
    });
  }

  it('sql statements bind only values SQLite keeps, and reject before anything is sent', async () => {
    const page = apiPage();
    const opened = start(page, "vellora.sql.open('n.db')");
    answer(page, opened, OK, 'Database opened');
    page.run('(db) => { window.db = db; }')(await opened.promise);
    for (const [params, message] of [
      ['[{}]', 'vellora.sql: parameter 1 must be null, a number, true or false, or a text, not an object'],
      ['[1, [2]]', 'vellora.sql: parameter 2 must be null, a number, true or false, or a text, not an array'],
      ['[undefined]', 'vellora.sql: parameter 1 must be null, a number, true or false, or a text, not undefined'],
    ]) {
      const before = page.posted.length;
      const result = page.run(`db.execute('SELECT ?', ${params})`);
      assert.equal(page.posted.length, before, 'nothing sent');
      await assert.rejects(result, (e) => e.name === 'TypeError' && e.message === message);
    }
  });

  it('file.url throws at once for a file system that is not a text', () => {
    const page = apiPage();
    assert.throws(() => page.run("vellora.file.url(1, 'a')"),
      (e) => e.name === 'TypeError' && e.message === 'vellora.file.url: fileSystem must be a text, not number 1');
  });
});

describe('failures a person can read', () => {
  const cases = [
    ["vellora.file.readText('vlrfile://localhost/persistent/gone.txt')", 1, 'File.readAsText: not found (code 1)'],
    ["vellora.file.remove('vlrfile://localhost/persistent/')", { code: 6 }, 'File.remove: no modification allowed (code 6)'],
    ["vellora.storage.putInt('k', 1)", 1, 'NativeStorage.putInt: the value could not be written (code 1)'],
    ["vellora.transfer.download('http://h/a', 'vlrfile://localhost/persistent/a')",
      { code: 3, source: 'http://h/a', http_status: 0 }, 'FileTransfer.download: the connection failed (code 3)'],
    ['vellora.call("Echo", "fail", [])', 77, 'Echo.fail: failed (code 77)'],
    ['vellora.call("Echo", "fail", [])', null, 'Echo.fail: failed without a reason'],
  ];
  for (const [code, detail, message] of cases) {
    it(message, async () => {
      const page = apiPage();
      const call = start(page, code);
      answer(page, call, ERROR, detail);
      await assert.rejects(call.promise, (e) => e.name === 'VelloraError' && e.message === message);
    });
  }
});

describe('actions the plug-in never answers', () => {
  // Awaited, they must settle without an answer: the page would otherwise wait for ever.
  const calls = ['vellora.statusBar.hide()', 'vellora.statusBar.show()',
    'vellora.statusBar.overlaysWebView(false)', "vellora.statusBar.style('lightContent')",
    "vellora.statusBar.backgroundColor('#102030')", "vellora.statusBar.backgroundColor('red')",
    'vellora.keyboard.hide()', "vellora.keyboard.setResizeMode('body')",
    "vellora.keyboard.setStyle('dark')", 'vellora.keyboard.disableScroll(true)'];
  for (const code of calls) {
    it(`${code} resolves once sent`, async () => {
      const page = apiPage();
      const before = page.posted.length;
      const result = page.run(code);
      assert.equal(page.posted.length, before + 1, 'sent');
      assert.equal(await isSettled(result), true);
      assert.equal(await result, undefined);
    });
  }
});
