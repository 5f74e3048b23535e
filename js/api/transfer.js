/*
 * vellora.transfer: uploads and downloads between the sandbox's files and HTTP servers,
 * with progress.
 *
 *   const entry = await vellora.transfer.download('https://example.org/a.pdf',
 *       vellora.file.url('persistent', 'a.pdf'),
 *       { onProgress: p => bar.value = p.lengthComputable ? p.loaded / p.total : 0 });
 *   const sent = await vellora.transfer.upload(vellora.file.url('persistent', 'a.pdf'),
 *       'https://example.org/upload', { fileKey: 'document', mimeType: 'application/pdf' });
 *   sent.responseCode; sent.response;
 *   vellora.transfer.abort(id);    // the transfer's promise rejects with code 4
 *
 * Failures reject with a VelloraError whose detail is { code (1 file not found,
 * 2 invalid URL, 3 connection, 4 aborted, 5 not modified), source, target, http_status,
 * body }.
 *
 * Plug-in service: "FileTransfer".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'FileTransfer';
  var options = vellora.api.options;

  function isProgress(value) {
    return value !== null && typeof value === 'object' && 'lengthComputable' in value &&
      'loaded' in value && !('responseCode' in value) && !('isFile' in value);
  }

  // The transfer error codes, for failures that carry no text of their own.
  vellora.api.codeTexts[SERVICE] = {
    1: 'the file was not found', 2: 'the URL is not valid', 3: 'the connection failed',
    4: 'aborted', 5: 'not modified'
  };

  function orNull(value) {
    return value === undefined ? null : value;
  }

  vellora.transfer = {
    // opts: { fileKey: 'file', fileName: 'image.jpg', mimeType: 'image/jpeg', params,
    //         headers, method: 'POST', chunkedMode: true, trustAllHosts: false, id,
    //         onProgress }
    upload: function (source, serverUrl, opts) {
      var o = options(opts);
      var error = vellora.api.argumentError('vellora.transfer.upload', [
        ['source', source, 'text'], ['serverUrl', serverUrl, 'text'], ['opts', opts, 'object?'],
        ['opts.params', o.params, 'object?'], ['opts.headers', o.headers, 'object?'],
        ['opts.onProgress', o.onProgress, 'function?']]);
      if (error) {
        return Promise.reject(error);
      }
      var id = o.id !== undefined ? o.id : vellora.api.uniqueId('upload');
      return vellora.stream(SERVICE, 'upload', [
        source, serverUrl, orNull(o.fileKey), orNull(o.fileName), orNull(o.mimeType),
        orNull(o.params), !!o.trustAllHosts, o.chunkedMode === undefined ? null : !!o.chunkedMode,
        orNull(o.headers), id, orNull(o.method)], o.onProgress, isProgress);
    },
    // opts: { headers, trustAllHosts: false, id, onProgress }. Resolves with the file's
    // entry (undefined for a target outside every file system).
    download: function (sourceUrl, target, opts) {
      var o = options(opts);
      var error = vellora.api.argumentError('vellora.transfer.download', [
        ['sourceUrl', sourceUrl, 'text'], ['target', target, 'text'], ['opts', opts, 'object?'],
        ['opts.headers', o.headers, 'object?'], ['opts.onProgress', o.onProgress, 'function?']]);
      if (error) {
        return Promise.reject(error);
      }
      var id = o.id !== undefined ? o.id : vellora.api.uniqueId('download');
      return vellora.stream(SERVICE, 'download',
                            [sourceUrl, target, !!o.trustAllHosts, id, orNull(o.headers)],
                            o.onProgress, isProgress);
    },
    abort: function (id) {
      vellora.exec(null, null, SERVICE, 'abort', [id]);
    }
  };
})(typeof window !== 'undefined' ? window : this);
