/*
 * Supplies a page script that lets media elements play files of the page's own custom scheme by
 * swapping their address for a blob URL. A mutation observer finds elements as they are added or
 * their src changes, one shared fetch per URL produces the blob, and play() is wrapped to wait for
 * a swap in progress. On pages of the usual web, file, data and blob schemes the script leaves at
 * once.
 */
#include "webview/VLRBundleMedia.h"

namespace vellora {

const char* VLRBundleMedia::script() {
    // The attribute is taken away in the mutation's microtask, before the element's own
    // source selection (a later task) sees it, and put back as a blob URL once fetched.
    return R"JS((function () {
  if (!/^[a-z][a-z0-9+.-]*:$/.test(location.protocol) ||
      ['http:', 'https:', 'file:', 'about:', 'data:', 'blob:'].indexOf(location.protocol) >= 0) {
    return;
  }
  var own = location.protocol;
  var blobs = new Map();
  var failed = new WeakMap();
  var pending = new WeakMap();
  function blobFor(href) {
    var found = blobs.get(href);
    if (!found) {
      found = fetch(href).then(function (response) {
        if (!response.ok) { throw new Error(String(response.status)); }
        return response.blob();
      }).then(function (blob) { return URL.createObjectURL(blob); });
      blobs.set(href, found);
    }
    return found;
  }
  function adopt(element) {
    var raw = element.getAttribute('src');
    if (!raw || failed.get(element) === raw) { return; }
    var url;
    try { url = new URL(raw, document.baseURI); } catch (e) { return; }
    if (url.protocol !== own) { return; }
    element.removeAttribute('src');
    var media = element.localName === 'source' ? element.parentElement : element;
    var done = blobFor(url.href).then(function (blobURL) {
      if (element.hasAttribute('src')) { return; }
      element.setAttribute('src', blobURL);
      if (element.localName === 'source' && media && media.networkState === 3) { media.load(); }
    }, function () {
      // As it was: the element tells the page it could not play it.
      failed.set(element, raw);
      if (!element.hasAttribute('src')) { element.setAttribute('src', raw); }
    });
    if (media) {
      pending.set(media, done);
      done.then(function () { if (pending.get(media) === done) { pending.delete(media); } });
    }
  }
  // A play() asked for before the file is there starts once it is: a new source
  // would abort it.
  var play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    var self = this;
    var waiting = pending.get(this);
    return waiting ? waiting.then(function () { return play.call(self); }) : play.call(this);
  };
  function visit(node) {
    if (node.nodeType !== 1) { return; }
    var name = node.localName;
    if (name === 'video' || name === 'audio' || name === 'source') { adopt(node); }
    if (node.querySelectorAll) {
      node.querySelectorAll('video[src], audio[src], source[src]').forEach(adopt);
    }
  }
  new MutationObserver(function (records) {
    records.forEach(function (record) {
      if (record.type === 'attributes') { visit(record.target); }
      else { record.addedNodes.forEach(visit); }
    });
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
})();)JS";
}

void VLRBundleMedia::install(platform::WebViewConfiguration& configuration) {
    // Document start puts the observer and the play() wrapper in place before the parser adds the
    // first media element.
    configuration.userScripts.push_back(
        {script(), platform::UserScriptInjectionTime::AtDocumentStart, false});
}

}  // namespace vellora
