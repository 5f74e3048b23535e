/*
 * vellora.media: video and audio in the native full-screen player.
 *
 *   await vellora.media.playVideo('media/clip.webm', { orientation: 'landscape' });
 *   // resolved: played to the end (or the player was closed)
 *   const tone = vellora.media.playAudio('https://example.org/tone.ogg',
 *       { bgColor: '#1d2733', bgImage: 'www/cover.png', bgImageScale: 'fit' });
 *   vellora.media.stopAudio();            // pauses; `tone` resolves with true
 *
 * A playback that fails rejects with a VelloraError whose detail is the failure's text
 * ("Unknown error." when the player gives none).
 *
 * Plug-in service: "StreamingMedia".
 */
(function (global) {
  'use strict';

  var vellora = global.vellora;
  var SERVICE = 'StreamingMedia';
  var options = vellora.api.options;

  function play(action, url, opts) {
    if (typeof url !== 'string') {
      return Promise.reject(new TypeError('vellora.media.' + action + ': url must be a text'));
    }
    var error = vellora.api.argumentError('vellora.media.' + action, [['opts', opts, 'object?']]);
    if (error) {
      return Promise.reject(error);
    }
    return vellora.call(SERVICE, action, [url, options(opts)]);
  }

  vellora.media = {
    // opts: { orientation: 'landscape' | 'portrait', shouldAutoClose: true, controls: true }.
    // Resolves with true when playback ends (with shouldAutoClose) or the player is
    // closed, or when a later play or stopAudio takes over.
    playVideo: function (url, opts) {
      return play('playVideo', url, opts);
    },
    // opts as playVideo's, and bgColor ('#rrggbb' or a name such as 'black'), bgImage (a
    // URL, 'www/…', a file path or a data: URL) and bgImageScale ('center', 'stretch',
    // 'fit', 'aspectStretch').
    playAudio: function (url, opts) {
      return play('playAudio', url, opts);
    },
    // Pauses what plays, and the player stays. The playing call's promise resolves at once;
    // this one when the player goes away. Rejects when nothing plays.
    stopAudio: function () {
      return vellora.call(SERVICE, 'stopAudio', []);
    }
  };
})(typeof window !== 'undefined' ? window : this);
