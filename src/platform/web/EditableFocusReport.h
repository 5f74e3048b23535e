#pragma once

namespace vellora::platform {

class WebView;

// How a web view tells the simulated keyboard that an editable element took or gave up
// focus: a small script in a script world of its own (the page can neither see nor fake
// it) posts true or false to a handler of that world whenever the answer changes.
// Chosen over the engine's input method context, which would take typing over from the
// real keyboard. Main thread only.
class EditableFocusReport {
  public:
    static constexpr const char* kWorld = "vellora-keyboard";
    static constexpr const char* kHandler = "vlrEditableFocus";

    static const char* script();
    // Only a web view in the key window moves the keyboard.
    static void focusChanged(WebView& webView, bool focused);
};

}  // namespace vellora::platform
