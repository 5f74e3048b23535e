#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "plugins/document-viewer/screens/ReaderViewController.h"

namespace vellora {

// The viewer's page view: the paging controller with the page mode control, the
// viewer options for its bars, and tapped links handed to the plug-in.
class TDVReaderViewController : public ReaderViewController {
  public:
    // Gets the link's text and the action that runs when nobody takes the link.
    using LinkHandler =
        std::function<void(const std::string& linkText, std::function<void()> defaultAction)>;

    // Nothing without a document.
    static std::shared_ptr<TDVReaderViewController> initWithReaderDocument(
        const std::shared_ptr<ReaderDocument>& document, platform::Json options,
        LinkHandler linkHandler);
    TDVReaderViewController(std::shared_ptr<ReaderDocument> document, platform::Json options,
                            LinkHandler linkHandler);

    std::int32_t pagesPerScreen() const override { return pagesPerScreen_; }
    void setPagesPerScreen(std::int32_t pages) { pagesPerScreen_ = pages; }
    std::int32_t viewMode() const override { return viewMode_; }
    void setViewMode(std::int32_t mode) { viewMode_ = mode; }
    const platform::Json& viewerOptions() const { return viewerOptions_; }
    void setViewerOptions(platform::Json options) { viewerOptions_ = std::move(options); }

    void viewDidLoad() override;
    void tappedInToolbarShowControl(ReaderMainToolbar& toolbar,
                                    platform::SegmentedControl& control) override;

  protected:
    void handleLink(const std::string& linkText, std::function<void()> defaultAction) override;
    std::shared_ptr<ThumbsViewController> makeThumbsViewController() override;

  private:
    LinkHandler linkHandler_;
    std::int32_t pagesPerScreen_ = 1;
    std::int32_t viewMode_ = SinglePage;
    platform::Json viewerOptions_;
};

}  // namespace vellora
