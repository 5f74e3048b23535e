/*
 * Shows one web address under a bar with a Done button and tells a weakly held delegate how the
 * first load ended and when the person closes the sheet. create() checks the address, builds the
 * web view, attaches Navigation and starts the load, all before loadView() has made the bar.
 * Callbacks from the web view come in through Navigation and meet in initialLoadEnded(), which
 * lets a single result through. Tint colours may be set before or after the view exists, because
 * they are stored first and applied once there is a bar.
 */
#include "platform/system/BrowserSheetController.h"

#include <algorithm>
#include <string>

#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ToolbarView.h"
#include "platform/web/NavigationAction.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewNavigationDelegate.h"

namespace vellora::platform {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale. Schemes are
// case-insensitive, and "HTTPS" has to compare equal to "https".
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

// The test for the sheet's first address. It is narrower than the one for later navigations, which
// also lets about: through.
bool isWebAddress(const URL& url) {
    const std::string scheme = lowercase(url.scheme());
    return scheme == "http" || scheme == "https";
}

constexpr Color kDefaultTint{0, 0.48, 1, 1};
constexpr Color kDefaultBar{0.97, 0.97, 0.97, 1};

}  // namespace

// Hears the sheet's web view; the web view holds its delegate weakly.
class BrowserSheetController::Navigation : public WebViewNavigationDelegate {
  public:
    // The plain reference works because the sheet owns this object and its destructor detaches it
    // from the web view first.
    explicit Navigation(BrowserSheetController& sheet) : sheet_(sheet) {}

    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                         DecisionHandler decide) override {
        // Answers at once, and a scheme outside these three is refused: "mailto:" gives false,
        // "about:blank" gives true.
        const std::string scheme = lowercase(action.request.url.scheme());
        decide(scheme == "http" || scheme == "https" || scheme == "about");
    }
    // Runs for later pages too, not just the first; initialLoadEnded() ignores those.
    void didFinishNavigation(WebView&) override { sheet_.initialLoadEnded(true); }
    void didFailProvisionalNavigation(WebView&, const WebViewError&) override {
        sheet_.initialLoadEnded(false);
    }
    void didFailNavigation(WebView&, const WebViewError&) override {
        sheet_.initialLoadEnded(false);
    }

  private:
    BrowserSheetController& sheet_;
};

bool BrowserSheetController::isAvailable() {
    return WebView::canCreate();
}

std::shared_ptr<BrowserSheetController> BrowserSheetController::create(const URL& url,
                                                                       bool entersReader) {
    if (!isWebAddress(url)) {
        return nullptr;
    }
    // A provisional frame, so that the page can lay out before the sheet is shown; loadView() sets
    // the final one.
    const Rect screen = Screen::main().bounds();
    // Only what every web view gets: no handlers, no scripts, no schemes of the app's.
    auto webView = WebView::create(screen, WebViewConfiguration{});
    if (!webView) {
        return nullptr;
    }
    auto sheet = std::make_shared<BrowserSheetController>(ConstructionToken(), url, entersReader);
    sheet->webView_ = std::move(webView);
    sheet->navigation_ = std::make_shared<Navigation>(*sheet);
    // Set before loadRequest(), so that no callback of the first load is missed.
    sheet->webView_->setNavigationDelegate(sheet->navigation_);
    sheet->webView_->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                         AutoresizingMask::FlexibleHeight);
    if (!sheet->webView_->loadRequest(URLRequest(url))) {
        // Heard by the delegate, which is set after this returns.
        std::weak_ptr<ViewController> weakSheet = sheet;
        // The weak pointer lets the sheet be released before the queue gets here; then nothing is
        // reported.
        MainQueue::post([weakSheet] {
            if (auto self = std::static_pointer_cast<BrowserSheetController>(weakSheet.lock())) {
                self->initialLoadEnded(false);
            }
        });
    }
    return sheet;
}

BrowserSheetController::BrowserSheetController(ConstructionToken, URL url, bool entersReader)
    : url_(std::move(url)), entersReader_(entersReader) {
}

BrowserSheetController::~BrowserSheetController() {
    // Detach first, then stop: a callback caused by stopping would otherwise reach a sheet that is
    // being destroyed.
    if (webView_) {
        webView_->setNavigationDelegate({});
        webView_->stopLoading();
    }
}

void BrowserSheetController::loadView() {
    const Rect screen = Screen::main().bounds();
    auto root = std::make_shared<View>(screen);
    root->setBackgroundColor(Color::white());
    // The bar reaches up behind the status bar, with its controls below it. With a status bar of
    // 24, the bar is 68 high and the web view starts at 68; a screen 800 high leaves it 732.
    const double top = Application::shared().statusBarFrame().height();
    const double barHeight = top + BarHeight;

    bar_ = std::make_shared<ToolbarView>(Rect{{0, 0}, {screen.width(), barHeight}});
    bar_->setAutoresizingMask(AutoresizingMask::FlexibleWidth);
    bar_->setHairlineEdge(ToolbarView::HairlineEdge::Bottom);

    doneButton_ = std::make_shared<Button>(Rect{{8, top}, {64, BarHeight}});
    doneButton_->setTitle("Done");
    doneButton_->setTitleFontSize(17);
    // The sheet owns the button, so a strong pointer in its action would keep the sheet alive for
    // good.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    doneButton_->addTarget(ControlEvent::TouchUpInside, [weakSelf](Control&, unsigned) {
        if (auto self = std::static_pointer_cast<BrowserSheetController>(weakSelf.lock())) {
            self->doneTapped();
        }
    });
    bar_->addSubview(doneButton_);

    // Leaves 80 on both sides, so the title is centred on the screen and clears the button, which
    // ends at 72. A screen 400 wide gives a label 240 wide.
    titleLabel_ = std::make_shared<Label>(Rect{{80, top}, {screen.width() - 160, BarHeight}});
    titleLabel_->setAutoresizingMask(AutoresizingMask::FlexibleWidth);
    // The host of the address the sheet was made with; it does not follow later navigations.
    titleLabel_->setText(url_.host().value_or(""));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFontSize(15);
    bar_->addSubview(titleLabel_);

    webView_->setFrame(Rect{{0, barHeight}, {screen.width(), screen.height() - barHeight}});
    root->addSubview(webView_);
    root->addSubview(bar_);
    setView(root);
    // Applies colours that were chosen before the bar existed.
    applyTints();
}

void BrowserSheetController::setPreferredControlTintColor(std::optional<Color> color) {
    controlTint_ = color;
    applyTints();
}

void BrowserSheetController::setPreferredBarTintColor(std::optional<Color> color) {
    barTint_ = color;
    applyTints();
}

void BrowserSheetController::applyTints() {
    // Without a view there is nothing to colour yet; loadView() calls this again when it has made
    // the bar and the button.
    if (!bar_) {
        return;
    }
    bar_->setBackgroundColor(barTint_.value_or(kDefaultBar));
    doneButton_->setTitleColor(controlTint_.value_or(kDefaultTint), ControlState::Normal);
    doneButton_->setTintColor(controlTint_.value_or(kDefaultTint));
}

void BrowserSheetController::initialLoadEnded(bool loaded) {
    if (initialLoadDone_) {
        return;
    }
    // Set before the delegate is told, so a call back into the sheet from there cannot report
    // twice. It is set even when no delegate is listening, and that result is not repeated later.
    initialLoadDone_ = true;
    if (const auto heard = delegate()) {
        heard->browserSheetDidCompleteInitialLoad(*this, loaded);
    }
}

void BrowserSheetController::doneTapped() {
    // Dismissing may drop the last other reference to the sheet, which must live until the
    // delegate has been told.
    const auto keep = std::static_pointer_cast<BrowserSheetController>(shared_from_this());
    dismissViewControllerAnimated(true);
    if (const auto heard = delegate()) {
        heard->browserSheetDidFinish(*this);
    }
}

}  // namespace vellora::platform
