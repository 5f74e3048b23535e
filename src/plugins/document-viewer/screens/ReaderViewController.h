#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "plugins/document-viewer/model/ReaderDocument.h"
#include "plugins/document-viewer/model/ReaderTarget.h"
#include "plugins/document-viewer/screens/ReaderContentView.h"
#include "plugins/document-viewer/screens/ReaderContentViewDelegate.h"
#include "plugins/document-viewer/screens/ReaderMainPagebar.h"
#include "plugins/document-viewer/screens/ReaderMainToolbar.h"
#include "plugins/document-viewer/screens/ThumbsViewController.h"

namespace vellora {

class ReaderViewController;

class ReaderViewControllerDelegate {
  public:
    virtual ~ReaderViewControllerDelegate() = default;
    virtual void dismissReaderViewController(ReaderViewController& viewController) = 0;
};

// The full-screen page view: a horizontally paging strip of screens (one page, two
// side by side, or the cover alone and then pairs) of which only the current screen
// and its neighbours exist, with a toolbar above and a page bar below that hide and
// come back on taps. Keeps the document record's current page, bookmarks and last-open
// time. Main thread only.
class ReaderViewController : public platform::ViewController,
                             public platform::ScrollViewDelegate,
                             public ReaderMainToolbarDelegate,
                             public ReaderMainPagebarDelegate,
                             public ThumbsViewControllerDelegate,
                             public ReaderContentViewDelegate {
  public:
    // Edge strips that turn pages, and the margin a touch must keep to hide the bars.
    static constexpr double kTapAreaSize = 48;
    // A tap this soon after the bars were hidden does not bring them back.
    static constexpr double kBarsShowDelay = 0.75;
    static constexpr double kStatusStripHeight = 20;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kPagebarHeight = 48;

    enum ViewMode : std::int32_t { SinglePage = 0, DoublePage = 1, CoverPage = 2 };

    // Nothing without a document.
    static std::shared_ptr<ReaderViewController> initWithReaderDocument(
        const std::shared_ptr<ReaderDocument>& document);
    explicit ReaderViewController(std::shared_ptr<ReaderDocument> document);
    ~ReaderViewController() override;

    // Screens and pages of a mode, for a document of n pages.
    static std::int64_t screenCount(std::int32_t mode, std::int64_t pages);
    // The screen that shows page p.
    static std::int64_t screenOfPage(std::int32_t mode, std::int64_t page);
    // The page recorded when the strip rests on screen s.
    static std::int64_t pageOfScreen(std::int32_t mode, std::int64_t screen, std::int64_t pages);

    std::weak_ptr<ReaderViewControllerDelegate> delegate;

    const std::shared_ptr<ReaderDocument>& document() const { return document_; }
    const std::shared_ptr<platform::ScrollView>& theScrollView() const { return theScrollView_; }
    const std::shared_ptr<ReaderMainToolbar>& mainToolbar() const { return mainToolbar_; }
    const std::shared_ptr<ReaderMainPagebar>& mainPagebar() const { return mainPagebar_; }
    const std::map<std::string, std::shared_ptr<ReaderContentView>>& contentViews() const {
        return contentViews_;
    }
    int userInterfaceIdiom() const { return userInterfaceIdiom_; }
    std::int64_t currentPage() const { return currentPage_; }
    std::int64_t minimumPage() const { return minimumPage_; }
    std::int64_t maximumPage() const { return maximumPage_; }
    double scrollViewOutset() const { return scrollViewOutset_; }
    double lastHideTime() const { return lastHideTime_; }
    bool ignoreDidScroll() const { return ignoreDidScroll_; }
    bool documentInteractionShown() const { return documentInteraction_; }

    virtual std::int32_t pagesPerScreen() const { return 1; }
    virtual std::int32_t viewMode() const { return SinglePage; }

    void closeDocument();
    void showDocumentPage(std::int64_t page) { showDocumentPage(page, false); }
    void showDocumentPage(std::int64_t page, bool forceRedraw);
    void showDocument();
    void handleLandscapeDoublePage();
    void incrementPageNumber();
    void decrementPageNumber();
    void updateContentSize(platform::ScrollView& scrollView);
    void updateContentViews(platform::ScrollView& scrollView);
    void layoutContentViews(platform::ScrollView& scrollView);
    void addContentView(platform::ScrollView& scrollView, std::int64_t screen);
    void handleScrollViewDidEnd(platform::ScrollView& scrollView);
    // The content view of the current page's screen, if live.
    std::shared_ptr<ReaderContentView> currentContentView() const;

    void handleSingleTap(platform::GestureRecognizer& recognizer);
    void handleDoubleTap(platform::GestureRecognizer& recognizer);
    void applicationWillResign();

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillAppear(bool animated) override;
    // Shows the document in a later turn, unless it is shown by then.
    void showDocumentOnce();
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(platform::Size size) override;
    // Arrows and Page Up/Down turn pages, + and - zoom, Escape closes.
    bool keyPressed(platform::Key key) override;

    // Scroll view delegate.
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;

    // ReaderMainToolbarDelegate
    void tappedInToolbarDoneButton(ReaderMainToolbar& toolbar, platform::Button& button) override;
    void tappedInToolbarThumbsButton(ReaderMainToolbar& toolbar, platform::Button& button) override;
    void tappedInToolbarExportButton(ReaderMainToolbar& toolbar, platform::Button& button) override;
    void tappedInToolbarPrintButton(ReaderMainToolbar& toolbar, platform::Button& button) override;
    void tappedInToolbarEmailButton(ReaderMainToolbar& toolbar, platform::Button& button) override;
    void tappedInToolbarMarkButton(ReaderMainToolbar& toolbar, platform::Button& button) override;
    void tappedInToolbarShowControl(ReaderMainToolbar& toolbar,
                                    platform::SegmentedControl& control) override;

    // ReaderMainPagebarDelegate
    void pagebarGotoPage(ReaderMainPagebar& pagebar, std::int64_t page) override;

    // ThumbsViewControllerDelegate
    void thumbsViewControllerGotoPage(ThumbsViewController& controller, std::int64_t page) override;
    void dismissThumbsViewController(ThumbsViewController& controller) override;

    // ReaderContentViewDelegate
    void contentView(ReaderContentView& contentView, platform::Point touchesBegan) override;

  protected:
    // A tapped link: the base runs the default action; subclasses may hand it on.
    virtual void handleLink(const std::string& linkText, std::function<void()> defaultAction);
    // The navigation view the thumbs button presents.
    virtual std::shared_ptr<ThumbsViewController> makeThumbsViewController();
    // Builds the page view: the strip, the bars and the tap recognisers.
    void buildView(std::shared_ptr<ReaderMainToolbar> toolbar);
    void setBookmarkStateAndPagebar();
    void resetZoomExceptScreen(std::int64_t screen);
    std::int64_t pageCount() const;

    std::shared_ptr<ReaderDocument> document_;
    std::shared_ptr<platform::ScrollView> theScrollView_;
    std::shared_ptr<ReaderMainToolbar> mainToolbar_;
    std::shared_ptr<ReaderMainPagebar> mainPagebar_;
    std::map<std::string, std::shared_ptr<ReaderContentView>> contentViews_;
    int userInterfaceIdiom_ = 0;
    std::int64_t currentPage_ = 0;
    std::int64_t minimumPage_ = 1;
    std::int64_t maximumPage_ = 0;
    bool documentInteraction_ = false;
    bool printInteraction_ = false;
    double scrollViewOutset_ = 4;
    platform::Size lastAppearSize_;
    double lastHideTime_ = 0;
    bool ignoreDidScroll_ = false;
    std::shared_ptr<platform::View> statusStrip_;
    std::shared_ptr<platform::TapGestureRecognizer> singleTap_;
    std::shared_ptr<platform::TapGestureRecognizer> doubleTap_;
    std::shared_ptr<platform::TapGestureRecognizer> twoFingerDoubleTap_;
};

}  // namespace vellora
