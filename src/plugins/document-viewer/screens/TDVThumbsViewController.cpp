#include "plugins/document-viewer/screens/TDVThumbsViewController.h"

#include <algorithm>
#include <variant>

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "plugins/document-viewer/model/ReaderDocumentOutline.h"
#include "plugins/document-viewer/model/ReaderViewerOptions.h"

namespace vellora {
namespace {

using platform::AutoresizingMask;
using platform::Rect;

constexpr const char* kOutlineCellIdentifier = "DocumentOutlineItem";

void flattenInto(const DocumentOutlineEntry::Children& entries,
                 std::vector<std::shared_ptr<DocumentOutlineEntry>>& flat) {
    for (const auto& entry : entries) {
        if (!entry) {
            continue;
        }
        flat.push_back(entry);
        // The outline reader bounds the depth, so this recursion is bounded too.
        if (const auto& children = entry->children()) {
            flattenInto(*children, flat);
        }
    }
}

std::string describe(const std::vector<std::shared_ptr<DocumentOutlineEntry>>& outline) {
    std::string text = "(";
    for (std::size_t i = 0; i < outline.size(); ++i) {
        text += (i == 0 ? "\n    " : ",\n    ") + outline[i]->description();
    }
    return text + "\n)";
}

}  // namespace

std::shared_ptr<TDVThumbsViewController> TDVThumbsViewController::initWithReaderDocument(
    const std::shared_ptr<ReaderDocument>& document, platform::Json options) {
    if (!document) {
        return nullptr;
    }
    return std::make_shared<TDVThumbsViewController>(document, std::move(options));
}

TDVThumbsViewController::TDVThumbsViewController(std::shared_ptr<ReaderDocument> document,
                                                 platform::Json options)
    : ThumbsViewController(std::move(document)), viewerOptions_(std::move(options)) {
    if (document_) {
        if (const auto outline =
                ReaderDocumentOutline::outlineFromDocument(document_->pdfDocumentRef())) {
            documentOutline_ = flattenOutline(*outline);
        }
    }
    platform::Log::info("[pdfviewer] document-outline: {}", describe(documentOutline_));
}

std::vector<std::shared_ptr<DocumentOutlineEntry>> TDVThumbsViewController::flattenOutline(
    const DocumentOutlineEntry::Children& outline) {
    std::vector<std::shared_ptr<DocumentOutlineEntry>> flat;
    flattenInto(outline, flat);
    return flat;
}

void TDVThumbsViewController::loadView() {
    auto view = std::make_shared<platform::View>(platform::Screen::main().bounds());
    view->setBackgroundColor(platform::Color{0.5, 0.5, 0.5, 1});
    setView(view);
}

void TDVThumbsViewController::viewDidLoad() {
    ThumbsViewController::viewDidLoad();
    const auto root = view();
    const Rect bounds = root->bounds();
    const double top = statusStripHeight();
    statusStrip_ = std::make_shared<platform::View>(Rect{{0, 0}, {bounds.width(), top}});
    statusStrip_->setBackgroundColor(platform::Color::black());
    statusStrip_->setAutoresizingMask(AutoresizingMask::FlexibleWidth);
    root->addSubview(statusStrip_);

    // A document with an outline always offers it.
    if (!documentOutline_.empty()) {
        if (!viewerOptions_.is_object()) {
            viewerOptions_ = platform::Json::object();
        }
        viewerOptions_["outline"] = platform::Json{{"enabled", true}};
    }
    const std::string title = ReaderViewerOptions::titleOf(document_->fileName());
    auto toolbar = TDVThumbsMainToolbar::initWithFrame(
        Rect{{0, top}, {bounds.width(), kToolbarHeight}}, title, viewerOptions_);
    toolbar->delegate = std::dynamic_pointer_cast<ThumbsMainToolbarDelegate>(shared_from_this());
    mainToolbar_ = toolbar;

    const bool tablet = ReaderViewerOptions::isTablet();
    const Rect listFrame = listFrameBelow(top);
    theThumbsView_ = ReaderThumbsView::initWithFrame(listFrame);
    theThumbsView_->delegate =
        std::dynamic_pointer_cast<ReaderThumbsViewDelegate>(shared_from_this());
    theThumbsView_->setThumbSize(tablet ? platform::Size{256, 256} : platform::Size{160, 160});

    theOutlineView_ = std::make_shared<platform::ListView>(listFrame);
    theOutlineView_->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                         AutoresizingMask::FlexibleHeight);
    if (!tablet) {
        // The grid and the list scroll under the toolbar.
        const platform::EdgeInsets insets{kToolbarHeight, 0, 0, 0};
        theThumbsView_->setContentInset(insets);
        theOutlineView_->setContentInset(insets);
        theOutlineView_->setContentOffset(platform::Point{0, -kToolbarHeight});
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    theOutlineView_->setDataSource(platform::ListView::DataSource{
        [weak](platform::ListView&) {
            const auto self = std::static_pointer_cast<TDVThumbsViewController>(weak.lock());
            return self ? static_cast<int>(self->documentOutline_.size()) : 0;
        },
        [weak](platform::ListView& list, int row) -> std::shared_ptr<platform::ListViewCell> {
            const auto self = std::static_pointer_cast<TDVThumbsViewController>(weak.lock());
            if (!self || row < 0 || row >= static_cast<int>(self->documentOutline_.size())) {
                return nullptr;
            }
            auto cell = list.dequeueReusableCellWithIdentifier(kOutlineCellIdentifier);
            if (!cell) {
                cell = std::make_shared<platform::ListViewCell>(kOutlineCellIdentifier);
            }
            const auto& entry = self->documentOutline_[static_cast<std::size_t>(row)];
            cell->textLabel()->setText(entry->title());
            platform::Log::info("[pdf-viewer] outline indentation: {}", entry->level());
            cell->setIndentationLevel(entry->level());
            return cell;
        }});
    theOutlineView_->setDidSelectRow([weak](platform::ListView&, int row) {
        if (const auto self = std::static_pointer_cast<TDVThumbsViewController>(weak.lock())) {
            self->outlineRowSelected(row);
        }
    });

    root->addSubview(theThumbsView_);
    root->addSubview(theOutlineView_);
    root->addSubview(toolbar);
    theOutlineView_->reloadData();

    const std::int64_t mode = toolbar->lastSelected();
    theThumbsView_->setHidden(mode == 2);
    theOutlineView_->setHidden(mode != 2);
    if (mode == 1) {
        showGridMode(1);
    }
}

double TDVThumbsViewController::statusStripHeight() {
    // The strip stands behind the status bar (and the phone's sensor housing): as tall
    // as the page view's, so the toolbar is never under the bar.
    return platform::Screen::main().safeAreaInsets().top;
}

Rect TDVThumbsViewController::listFrameBelow(double top) {
    const Rect bounds = view()->bounds();
    const double below = ReaderViewerOptions::isTablet() ? top + kToolbarHeight : top;
    return Rect{{0, below}, {bounds.width(), std::max(0.0, bounds.height() - below)}};
}

void TDVThumbsViewController::viewWillLayoutSubviews() {
    ThumbsViewController::viewWillLayoutSubviews();
    if (!statusStrip_ || !mainToolbar_ || !theThumbsView_ || !theOutlineView_) {
        return;
    }
    // A turn shows or hides the status bar: the strip, and all below it, follow.
    const double top = statusStripHeight();
    const double width = view()->bounds().width();
    statusStrip_->setFrame(Rect{{0, 0}, {width, top}});
    mainToolbar_->setFrame(Rect{{0, top}, {width, kToolbarHeight}});
    const Rect listFrame = listFrameBelow(top);
    theThumbsView_->setFrame(listFrame);
    theOutlineView_->setFrame(listFrame);
}

void TDVThumbsViewController::tappedInToolbarShowControl(ThumbsMainToolbar& toolbar,
                                                         platform::SegmentedControl& control) {
    const int mode = control.selectedSegmentIndex();
    if (mode < 0 || mode > 2) {
        return;
    }
    if (mode == 2) {
        theOutlineView_->setHidden(false);
        theThumbsView_->setHidden(true);
    } else {
        ThumbsViewController::tappedInToolbarShowControl(toolbar, control);
        theOutlineView_->setHidden(true);
        theThumbsView_->setHidden(false);
    }
    platform::UserDefaults::standardUserDefaults().setObjectForKey(
        platform::Json(mode), TDVThumbsMainToolbar::kLastSelectedModeKey);
}

void TDVThumbsViewController::outlineRowSelected(int row) {
    if (row < 0 || row >= static_cast<int>(documentOutline_.size())) {
        return;
    }
    // Only a page number leads anywhere; a web address (or nothing) gives 0, which
    // the controller ignores.
    const auto& target = documentOutline_[static_cast<std::size_t>(row)]->target();
    const auto* page = std::get_if<std::int64_t>(&target);
    gotoPageAndDismiss(page ? *page : 0);
}

}  // namespace vellora
