/*
 * vellora.http: HTTP requests made natively (no CORS, certificate pinning available).
 *
 *   const response = await vellora.http.get('https://example.org/api', { headers: { Accept: 'application/json' } });
 *   response.status; response.headers['content-type']; response.data;   // text
 *   await vellora.http.post(url, { name: 'Ada' });                      // JSON body by default
 *   await vellora.http.post(url, { text: 'plain' }, { serializer: 'utf8' });
 *   await vellora.http.downloadFile(url, vellora.file.url('persistent', 'a.pdf'));
 *   (await vellora.http.get(url, { responseType: 'arraybuffer' })).data;  // ArrayBuffer
 *   (await vellora.http.get(url, { responseType: 'blob' })).data;         // Blob
 *   const id = 'search-1';
 *   vellora.http.get(url, { id: id }); vellora.http.abort(id);
 *
 * A failure rejects with a VelloraError whose detail is the response record:
 * { status, error, url?, headers? }: status is the HTTP status, or negative when no
 * response came: -1 other failure, -2 TLS, -3 host not found, -4 time-out,
 * -5 unsupported URL, -6 offline, -8 aborted.
 *
 * Plug-in service: "Http".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'Http';
  var options = vellora.api.options;

  function settings(opts) {
    var o = options(opts);
    return {
      headers: headersOf(options(o.headers)),
      timeout: typeof o.timeout === 'number' ? o.timeout : 60,
      followRedirect: o.followRedirect !== false,
      responseType: typeof o.responseType === 'string' ? o.responseType : 'text',
      id: o.id !== undefined ? o.id : vellora.api.uniqueId('http'),
      serializer: typeof o.serializer === 'string' ? o.serializer : 'json'
    };
  }

  // The native side answers bytes as Base64 text; 'arraybuffer' and 'blob' get them as
  // an ArrayBuffer or a Blob (typed by the response's content-type).
  function bytesOf(base64) {
    var binary = global.atob(base64);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes.buffer;
  }

  function shaped(responseType) {
    return function (response) {
      if (!response || typeof response.data !== 'string' ||
          (responseType !== 'arraybuffer' && responseType !== 'blob')) {
        return response;
      }
      var buffer = bytesOf(response.data);
      if (responseType === 'blob') {
        var type = (response.headers && response.headers['content-type']) || '';
        response.data = new global.Blob([buffer], { type: type });
      } else {
        response.data = buffer;
      }
      return response;
    };
  }

  // Header values may be lists; each is sent as one field, its values joined by ", ".
  function headersOf(headers) {
    var out = {};
    Object.keys(headers).forEach(function (name) {
      var value = headers[name];
      out[name] = Array.isArray(value) ? value.map(String) : value;
    });
    return out;
  }

  function optionChecks(opts) {
    var o = options(opts);
    return [['opts', opts, 'object?'], ['opts.headers', o.headers, 'object?'],
            ['opts.timeout', o.timeout, 'number?'], ['opts.responseType', o.responseType, 'text?'],
            ['opts.serializer', o.serializer, 'text?'],
            ['opts.id', o.id, function (v) {
              return v === undefined || typeof v === 'string' || typeof v === 'number';
            }, 'a text or a number']];
  }

  function checked(method, checks, run) {
    return vellora.api.checked('vellora.http.' + method, checks, run);
  }

  function withoutBody(method) {
    return function (url, opts) {
      return checked(method, [['url', url, 'text']].concat(optionChecks(opts)), function () {
        var s = settings(opts);
        return vellora.call(SERVICE, method,
                            [url, s.headers, 0, s.timeout, s.followRedirect, s.responseType, s.id])
          .then(shaped(s.responseType));
      });
    };
  }

  function withBody(method) {
    return function (url, data, opts) {
      return checked(method, [['url', url, 'text']].concat(optionChecks(opts)), function () {
        var s = settings(opts);
        return vellora.call(SERVICE, method, [url, data === undefined ? null : data, s.serializer,
                                              s.headers, 0, s.timeout, s.followRedirect,
                                              s.responseType, s.id])
          .then(shaped(s.responseType));
      });
    };
  }

  var http = {
    get: withoutBody('get'),
    head: withoutBody('head'),
    options: withoutBody('options'),
    // "delete" is a reserved word in older engines' property syntax; both names work.
    del: withoutBody('delete'),
    post: withBody('post'),
    put: withBody('put'),
    patch: withBody('patch'),
    // files: [{ path: file URL or sandbox path, name: form field name }]; always POST.
    uploadFiles: function (url, files, opts) {
      if (!Array.isArray(files)) {
        return Promise.reject(new TypeError('vellora.http.uploadFiles: files must be an array'));
      }
      var error = vellora.api.argumentError('vellora.http.uploadFiles', [['url', url, 'text']]
        .concat(files.map(function (f, at) {
          return ['files[' + at + ']', f, function (v) {
            return v !== null && typeof v === 'object' && typeof v.path === 'string' &&
              typeof v.name === 'string';
          }, '{ path, name } with texts'];
        })).concat(optionChecks(opts)));
      if (error) {
        return Promise.reject(error);
      }
      var s = settings(opts);
      return vellora.call(SERVICE, 'uploadFiles', [
        url, s.headers,
        files.map(function (f) { return f && f.path; }),
        files.map(function (f) { return f && f.name; }),
        0, s.timeout, s.followRedirect, s.responseType, s.id]).then(shaped(s.responseType));
    },
    // Resolves with the response record plus "file", the entry of the written file.
    downloadFile: function (url, filePath, opts) {
      return checked('downloadFile', [['url', url, 'text'], ['filePath', filePath, 'text']]
        .concat(optionChecks(opts)), function () {
        var s = settings(opts);
        return vellora.call(SERVICE, 'downloadFile',
                            [url, s.headers, filePath, 0, s.timeout, s.followRedirect, s.id]);
      });
    },
    // Resolves with true when a request with that id was running.
    abort: function (id) {
      return vellora.call(SERVICE, 'abort', [id]).then(function (answer) {
        return !!(answer && answer.aborted);
      });
    },
    // 'default', 'legacy', 'nocheck' or 'pinned' (the bundle's www/certificates/*.cer).
    setServerTrustMode: function (mode) {
      return checked('setServerTrustMode', [['mode', mode, function (v) {
        return ['default', 'legacy', 'nocheck', 'pinned'].indexOf(v) >= 0;
      }, "'default', 'legacy', 'nocheck' or 'pinned'"]], function () {
        return vellora.call(SERVICE, 'setServerTrustMode', [mode]).then(function () {});
      });
    },
    // 'none', or 'buffer' with a PKCS #12 ArrayBuffer and its passphrase.
    setClientAuthMode: function (mode, pkcs12, passphrase) {
      return checked('setClientAuthMode', [
        ['mode', mode, function (v) { return v === 'none' || v === 'buffer'; }, "'none' or 'buffer'"],
        ['pkcs12', pkcs12, function (v) {
          return v === undefined || v === null || v instanceof ArrayBuffer || ArrayBuffer.isView(v);
        }, 'an ArrayBuffer or a typed array'],
        ['passphrase', passphrase, 'text?']], function () {
        return vellora.call(SERVICE, 'setClientAuthMode', [mode, null, pkcs12 || null, passphrase || null])
          .then(function () {});
      });
    }
  };
  http['delete'] = http.del;

  vellora.http = http;
})(typeof window !== 'undefined' ? window : this);
