/*
 * vellora.file: files of the application's sandbox, named by file system URLs
 * (vlrfile://localhost/<file system>/<path>).
 *
 *   const notes = vellora.file.url('persistent', 'notes/');
 *   await vellora.file.getDirectory(vellora.file.url('persistent', '/'), 'notes', { create: true });
 *   await vellora.file.getFile(notes, 'today.txt', { create: true });  // -> entry
 *   const url = vellora.file.url('persistent', 'notes/today.txt');
 *   await vellora.file.write(url, 'hello');          // -> bytes written
 *   await vellora.file.readText(url);                // 'hello'
 *   await vellora.file.list(vellora.file.url('persistent', 'notes/'));
 *
 * Failures reject with a VelloraError whose code is the file error code (1 not found,
 * 2 security, 5 encoding, 6 no modification allowed, 9 invalid modification,
 * 10 quota exceeded, 12 path exists, …).
 *
 * Plug-in service: "File".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'File';
  var options = vellora.api.options;

  function call(action, args) {
    return vellora.call(SERVICE, action, args);
  }

  function range(opts) {
    var o = options(opts);
    return [typeof o.start === 'number' ? o.start : 0, typeof o.end === 'number' ? o.end : -1];
  }

  function nothing() {}

  vellora.file = {
    // The URL of a path in a file system: url('persistent', 'a/b.txt').
    url: function (fileSystem, path) {
      var clean = String(path || '').replace(/^\/+/, '');
      return 'vlrfile://localhost/' + encodeURIComponent(fileSystem) + '/' +
        clean.split('/').map(encodeURIComponent).join('/');
    },
    // type: 0 temporary, 1 persistent, then the extra file systems in order.
    fileSystem: function (type, size) {
      return call('requestFileSystem', [type, size || 0]);
    },
    fileSystems: function () {
      return call('requestAllFileSystems', []);
    },
    paths: function () {
      return call('requestAllPaths', []);
    },
    resolve: function (url) {
      return call('resolveLocalFileSystemURI', [url]);
    },
    // opts: { create, exclusive }
    getFile: function (directoryUrl, path, opts) {
      return call('getFile', [directoryUrl, path, options(opts)]);
    },
    getDirectory: function (directoryUrl, path, opts) {
      return call('getDirectory', [directoryUrl, path, options(opts)]);
    },
    parent: function (url) {
      return call('getParent', [url]);
    },
    list: function (directoryUrl) {
      return call('readEntries', [directoryUrl]);
    },
    metadata: function (url) {
      return call('getFileMetadata', [url]);
    },
    setMetadata: function (url, metadata) {
      return call('setMetadata', [url, metadata]).then(nothing);
    },
    remove: function (url) {
      return call('remove', [url]).then(nothing);
    },
    removeRecursively: function (directoryUrl) {
      return call('removeRecursively', [directoryUrl]).then(nothing);
    },
    copyTo: function (url, directoryUrl, newName) {
      return call('copyTo', newName === undefined ? [url, directoryUrl] : [url, directoryUrl, newName]);
    },
    moveTo: function (url, directoryUrl, newName) {
      return call('moveTo', newName === undefined ? [url, directoryUrl] : [url, directoryUrl, newName]);
    },
    // opts: { encoding: 'UTF-8', start: 0, end: -1 (the end of the file) }
    readText: function (url, opts) {
      var encoding = options(opts).encoding || 'UTF-8';
      return call('readAsText', [url, encoding].concat(range(opts)));
    },
    readDataURL: function (url, opts) {
      return call('readAsDataURL', [url].concat(range(opts)));
    },
    readBytes: function (url, opts) {
      return call('readAsArrayBuffer', [url].concat(range(opts)));
    },
    readBinaryString: function (url, opts) {
      return call('readAsBinaryString', [url].concat(range(opts)));
    },
    // data: text, an ArrayBuffer or a typed array; opts.position (0). Resolves with the
    // number of bytes written.
    write: function (url, data, opts) {
      var o = options(opts);
      return call('write', [url, data, typeof o.position === 'number' ? o.position : 0]);
    },
    truncate: function (url, length) {
      return call('truncate', [url, length]);
    },
    freeDiskSpace: function () {
      return call('getFreeDiskSpace', []).then(Number);
    }
  };
})(typeof window !== 'undefined' ? window : this);
