#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/URL.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ViewController.h"

namespace vellora::platform {

class BrowserSheetController;
class Button;
class Label;
class ToolbarView;
class WebView;

// What a browser sheet tells the object that showed it. Both are optional.
class BrowserSheetDelegate {
  public:
    virtual ~BrowserSheetDelegate() = default;
    // The first load ended, loaded or failed; once per sheet.
    virtual void browserSheetDidCompleteInitialLoad(BrowserSheetController&, bool /*loaded*/) {}
    // The person closed the sheet with its Done button; it is on its way out.
    virtual void browserSheetDidFinish(BrowserSheetController&) {}
};

// The browser sheet: a web address shown in a web view of its own (with no message
// handlers and no scripts of the application, so a page there never reaches the
// application's bridge) under a bar with a Done button. It loads from the moment it is
// made, so it can also load unseen. Navigations stay on the web (http and https, and the
// engine's own about: pages). Main thread only.
class BrowserSheetController : public ViewController {
  public:
    // The bar under the status bar.
    static constexpr double BarHeight = 44;

    // Whether web views can be made here.
    static bool isAvailable();
    // Nothing when the address is not http(s) or no web view can be made.
    static std::shared_ptr<BrowserSheetController> create(const URL& url,
                                                          bool entersReaderIfAvailable = false);
    ~BrowserSheetController() override;

    const URL& url() const { return url_; }
    // Kept for callers: the engine here has no reader mode.
    bool entersReaderIfAvailable() const { return entersReader_; }

    std::optional<Color> preferredControlTintColor() const { return controlTint_; }
    void setPreferredControlTintColor(std::optional<Color> color);
    std::optional<Color> preferredBarTintColor() const { return barTint_; }
    void setPreferredBarTintColor(std::optional<Color> color);

    std::shared_ptr<BrowserSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BrowserSheetDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    std::shared_ptr<WebView> webView() const { return webView_; }
    // Made with the view.
    std::shared_ptr<ToolbarView> bar() const { return bar_; }
    std::shared_ptr<Button> doneButton() const { return doneButton_; }
    bool hasCompletedInitialLoad() const { return initialLoadDone_; }

    void loadView() override;

    struct ConstructionToken {
      private:
        friend class BrowserSheetController;
        ConstructionToken() = default;
    };
    BrowserSheetController(ConstructionToken, URL url, bool entersReader);

  private:
    class Navigation;

    void initialLoadEnded(bool loaded);
    void doneTapped();
    void applyTints();

    URL url_;
    bool entersReader_ = false;
    std::optional<Color> controlTint_;
    std::optional<Color> barTint_;
    std::weak_ptr<BrowserSheetDelegate> delegate_;
    std::shared_ptr<WebView> webView_;
    std::shared_ptr<Navigation> navigation_;
    std::shared_ptr<ToolbarView> bar_;
    std::shared_ptr<Button> doneButton_;
    std::shared_ptr<Label> titleLabel_;
    bool initialLoadDone_ = false;
};

}  // namespace vellora::platform
