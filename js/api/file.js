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

  // The file error codes.
  vellora.api.codeTexts[SERVICE] = {
    1: 'not found', 2: 'not allowed there (security)', 3: 'aborted', 4: 'not readable',
    5: 'the URL or encoding is not valid', 6: 'no modification allowed', 7: 'invalid state',
    8: 'syntax error', 9: 'invalid modification', 10: 'quota exceeded',
    11: 'a file where a directory was expected, or the other way round', 12: 'the path exists'
  };

  // The call, once its arguments are of the right kinds; each check is [name, value, kind].
  var METHODS = {
    requestFileSystem: 'fileSystem', resolveLocalFileSystemURI: 'resolve', getParent: 'parent',
    readEntries: 'list', getFileMetadata: 'metadata', readAsText: 'readText',
    readAsDataURL: 'readDataURL', readAsArrayBuffer: 'readBytes', readAsBinaryString: 'readBinaryString'
  };

  function call(action, args, checks) {
    return vellora.api.checked('vellora.file.' + (METHODS[action] || action), checks || [], function () {
      return vellora.call(SERVICE, action, args);
    });
  }

  function url(name, value) {
    return [name, value, 'text'];
  }

  function data(value) {
    return typeof value === 'string' || value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  function range(opts) {
    var o = options(opts);
    return [typeof o.start === 'number' ? o.start : 0, typeof o.end === 'number' ? o.end : -1];
  }

  function rangeChecks(opts) {
    var o = options(opts);
    return [['opts', opts, 'object?'], ['opts.start', o.start, 'integer?'], ['opts.end', o.end, 'integer?']];
  }

  function nothing() {}

  vellora.file = {
    // The URL of a path in a file system: url('persistent', 'a/b.txt').
    url: function (fileSystem, path) {
      var error = vellora.api.argumentError('vellora.file.url',
                                            [['fileSystem', fileSystem, 'text'], ['path', path, 'text?']]);
      if (error) {
        throw error;
      }
      var clean = String(path || '').replace(/^\/+/, '');
      return 'vlrfile://localhost/' + encodeURIComponent(fileSystem) + '/' +
        clean.split('/').map(encodeURIComponent).join('/');
    },
    // type: 0 temporary, 1 persistent, then the extra file systems in order.
    fileSystem: function (type, size) {
      return call('requestFileSystem', [type, size || 0],
                  [['type', type, 'integer'], ['size', size, 'number?']]);
    },
    fileSystems: function () {
      return call('requestAllFileSystems', []);
    },
    paths: function () {
      return call('requestAllPaths', []);
    },
    resolve: function (address) {
      return call('resolveLocalFileSystemURI', [address], [url('url', address)]);
    },
    // opts: { create, exclusive }
    getFile: function (directoryUrl, path, opts) {
      return call('getFile', [directoryUrl, path, options(opts)],
                  [url('directoryUrl', directoryUrl), ['path', path, 'text'], ['opts', opts, 'object?']]);
    },
    getDirectory: function (directoryUrl, path, opts) {
      return call('getDirectory', [directoryUrl, path, options(opts)],
                  [url('directoryUrl', directoryUrl), ['path', path, 'text'], ['opts', opts, 'object?']]);
    },
    parent: function (address) {
      return call('getParent', [address], [url('url', address)]);
    },
    list: function (directoryUrl) {
      return call('readEntries', [directoryUrl], [url('directoryUrl', directoryUrl)]);
    },
    metadata: function (address) {
      return call('getFileMetadata', [address], [url('url', address)]);
    },
    setMetadata: function (address, metadata) {
      return call('setMetadata', [address, metadata],
                  [url('url', address), ['metadata', metadata, 'object']]).then(nothing);
    },
    remove: function (address) {
      return call('remove', [address], [url('url', address)]).then(nothing);
    },
    removeRecursively: function (directoryUrl) {
      return call('removeRecursively', [directoryUrl], [url('directoryUrl', directoryUrl)]).then(nothing);
    },
    copyTo: function (address, directoryUrl, newName) {
      return call('copyTo', newName === undefined ? [address, directoryUrl] : [address, directoryUrl, newName],
                  [url('url', address), url('directoryUrl', directoryUrl), ['newName', newName, 'text?']]);
    },
    moveTo: function (address, directoryUrl, newName) {
      return call('moveTo', newName === undefined ? [address, directoryUrl] : [address, directoryUrl, newName],
                  [url('url', address), url('directoryUrl', directoryUrl), ['newName', newName, 'text?']]);
    },
    // opts: { encoding: 'UTF-8', start: 0, end: -1 (the end of the file) }
    readText: function (address, opts) {
      var encoding = options(opts).encoding || 'UTF-8';
      return call('readAsText', [address, encoding].concat(range(opts)),
                  [url('url', address), ['opts.encoding', options(opts).encoding, 'text?']].concat(rangeChecks(opts)));
    },
    readDataURL: function (address, opts) {
      return call('readAsDataURL', [address].concat(range(opts)), [url('url', address)].concat(rangeChecks(opts)));
    },
    readBytes: function (address, opts) {
      return call('readAsArrayBuffer', [address].concat(range(opts)), [url('url', address)].concat(rangeChecks(opts)));
    },
    readBinaryString: function (address, opts) {
      return call('readAsBinaryString', [address].concat(range(opts)),
                  [url('url', address)].concat(rangeChecks(opts)));
    },
    // data: text, an ArrayBuffer or a typed array; opts.position (0). Resolves with the
    // number of bytes written.
    write: function (address, content, opts) {
      var o = options(opts);
      return call('write', [address, content, typeof o.position === 'number' ? o.position : 0],
                  [url('url', address), ['data', content, data, 'a text, an ArrayBuffer or a typed array'],
                   ['opts', opts, 'object?'], ['opts.position', o.position, 'integer?']]);
    },
    truncate: function (address, length) {
      return call('truncate', [address, length], [url('url', address), ['length', length, 'integer']]);
    },
    freeDiskSpace: function () {
      return call('getFreeDiskSpace', []).then(Number);
    }
  };
})(typeof window !== 'undefined' ? window : this);
