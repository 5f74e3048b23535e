/*
 * Carries a page's editable focus to the simulated keyboard. The script posts a boolean only when
 * its answer differs from the last one posted, and focusChanged hands that value to the shared
 * Keyboard if the web view's window is the key window.
 */
#include "platform/web/EditableFocusReport.h"

#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace vellora::platform {

// The reported flag starts false, so a page posts nothing until an editable element has focus. On
// pagehide the script posts false directly, without the timer, and only if true was the last
// answer.
const char* EditableFocusReport::script() {
    // Focus moving from one field to the next gives focusout then focusin: the answer is
    // read a turn later, so the keyboard stays up between them.
    return R"js((function () {
  var skip = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range',
              'reset', 'submit'];
  function editable(el) {
    if (!el) return false;
    if (el.isContentEditable) return true;
    if (el.disabled || el.readOnly) return false;
    if (el.tagName === 'TEXTAREA') return true;
    if (el.tagName !== 'INPUT') return false;
    return skip.indexOf(String(el.type || 'text').toLowerCase()) < 0;
  }
  var reported = false;
  function report() {
    var now = editable(document.activeElement);
    if (now === reported) return;
    reported = now;
    window.webkit.messageHandlers.vlrEditableFocus.postMessage(now);
  }
  function later() { setTimeout(report, 0); }
  document.addEventListener('focusin', later, true);
  document.addEventListener('focusout', later, true);
  window.addEventListener('pagehide', function () {
    if (reported) { reported = false;
      window.webkit.messageHandlers.vlrEditableFocus.postMessage(false); }
  });
})();)js";
}

void EditableFocusReport::focusChanged(WebView& webView, bool focused) {
    const auto window = webView.window();
    // Without the null test, a web view outside a window would match when there is no key window
    // either.
    if (!window || window != Application::shared().keyWindow()) {
        return;
    }
    Keyboard::shared().editableFocusChanged(focused);
}

}  // namespace vellora::platform
