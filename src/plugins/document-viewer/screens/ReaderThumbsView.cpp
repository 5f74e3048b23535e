/*
 * Lays out a scrolling grid and recycles its cells as the bounds move. A reload empties the
 * visible list into the queue, asks the delegate for the count, recomputes the columns and content
 * size, and then scrolls to its target. Scrolling arrives as a bounds change, which requeues the
 * cells that left and fills the gaps from the queue or, failing that, from the delegate. Layout
 * must be computed before cells are placed, because frames depend on the column count and margin.
 * Touches and gestures find their cell by its frame and report its tag as the index.
 */
#include "plugins/document-viewer/screens/ReaderThumbsView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vellora {

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

bool intersects(const Rect& a, const Rect& b) {
    // The comparisons are strict, so a cell that merely touches an edge of the bounds does not
    // count as visible.
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

ReaderThumbsView::ReaderThumbsView(Rect frame) : ScrollView(frame) {
    // DBL_MIN is the smallest positive normal double, not the most negative one. As an offset it
    // matches no real scroll position, zero included, so the next scroll is not taken for a
    // repeat.
    lastContentOffset_ = Point{DBL_MIN, DBL_MIN};
    setScrollsToTop(false);
    setAutoresizingMask(platform::AutoresizingMask::FlexibleWidth |
                        platform::AutoresizingMask::FlexibleHeight);
}

std::shared_ptr<ReaderThumbsView> ReaderThumbsView::initWithFrame(Rect frame) {
    auto view = std::make_shared<ReaderThumbsView>(frame);
    std::weak_ptr<ReaderThumbsView> weak = view;
    // Both closures hold the view weakly, so a recognizer cannot keep it alive.
    auto tap = std::make_shared<platform::TapGestureRecognizer>(
        [weak](platform::GestureRecognizer& recognizer) {
            if (const auto self = weak.lock()) {
                self->handleTap(recognizer);
            }
        });
    view->addGestureRecognizer(tap);
    auto press = std::make_shared<platform::LongPressGestureRecognizer>(
        [weak](platform::GestureRecognizer& recognizer) {
            if (const auto self = weak.lock()) {
                self->handlePress(recognizer);
            }
        });
    press->setMinimumPressDuration(kPressDuration);
    view->addGestureRecognizer(press);
    return view;
}

void ReaderThumbsView::setThumbSize(Size size) {
    // A size with a zero or negative side is refused and leaves a later call free to set it.
    if (thumbSize_ == Size{} && size.width > 0 && size.height > 0) {
        thumbSize_ = size;
    }
}

Point ReaderThumbsView::insetContentOffset() const {
    const Point offset = contentOffset();
    return Point{offset.x, offset.y + contentInset().top};
}

void ReaderThumbsView::updateContentSize() {
    const Size view = bounds().size;
    const double cw = thumbSize_.width;
    const double ch = thumbSize_.height;
    // Setting the content size may move the bounds and re-enter scrolled(); the flag keeps cells
    // from being filled against a half-updated layout.
    canUpdate_ = false;
    if (thumbCount_ > 0 && cw > 0 && ch > 0) {
        // With a view 320 wide, cells 100 wide and 10 thumbs, this gives 3 columns, (10 + 2) / 3 =
        // 4 rows and a left margin of 10. A view narrower than one cell still gets one column, and
        // the content becomes wider than the view.
        thumbsX_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(view.width / cw));
        thumbsY_ = (thumbCount_ + thumbsX_ - 1) / thumbsX_;
        const double columnsWidth = static_cast<double>(thumbsX_) * cw;
        thumbX_ = columnsWidth < view.width ? std::trunc((view.width - columnsWidth) / 2) : 0;
        setContentSize(
            Size{std::max(view.width, columnsWidth), static_cast<double>(thumbsY_) * ch});
    } else {
        thumbsX_ = thumbsY_ = 0;
        thumbX_ = 0;
        setContentSize(Size{});
    }
    canUpdate_ = true;
}

Rect ReaderThumbsView::thumbCellFrameForIndex(std::int64_t index) const {
    if (thumbsX_ <= 0) {
        return Rect{};
    }
    const double cw = thumbSize_.width;
    const double ch = thumbSize_.height;
    // For 3 columns of 100 by 120 cells and a margin of 10, index 7 is column 1 of row 2, at x 110
    // and y 240.
    return Rect{{std::trunc(static_cast<double>(index % thumbsX_) * cw + thumbX_),
                 std::trunc(ch * static_cast<double>(index / thumbsX_))},
                thumbSize_};
}

std::shared_ptr<ReaderThumbView> ReaderThumbsView::cellForIndex(std::int64_t index) const {
    for (const auto& cell : thumbCellsVisible_) {
        if (cell->tag() == index) {
            return cell;
        }
    }
    return nullptr;
}

void ReaderThumbsView::requeue(const std::shared_ptr<ReaderThumbView>& cell) {
    // A queued cell stays a hidden subview. Its unused tag matches no index, and reuse() cancels
    // its pending image.
    cell->setTag(kUnusedTag);
    cell->setHidden(true);
    cell->reuse();
    thumbCellsQueue_.push_back(cell);
}

void ReaderThumbsView::requeueAll() {
    // The list is moved out first, so the member is already empty while the cells are being reset.
    auto visible = std::move(thumbCellsVisible_);
    thumbCellsVisible_.clear();
    for (const auto& cell : visible) {
        requeue(cell);
    }
}

void ReaderThumbsView::fillVisible() {
    const Rect b = bounds();
    const double ch = thumbSize_.height;
    if (thumbCount_ <= 0 || thumbsX_ <= 0 || ch <= 0) {
        return;
    }
    // Cells that no longer meet the bounds go back to the queue.
    std::vector<std::shared_ptr<ReaderThumbView>> keep;
    for (const auto& cell : thumbCellsVisible_) {
        if (intersects(cell->frame(), b)) {
            keep.push_back(cell);
        } else {
            requeue(cell);
        }
    }
    thumbCellsVisible_ = std::move(keep);

    const double y = b.minY();
    const double vh = b.height();
    // With 3 columns, cells 100 high, y 250 and a height of 400, the rows run from 2 to 6, so
    // first is 6 and last is 20, or the final thumb if that comes sooner. The -1 leaves out a row
    // that begins exactly at the bottom edge. Pulled above the top, y is negative and first is
    // held at 0.
    const std::int64_t first =
        std::max<std::int64_t>(0, thumbsX_ * static_cast<std::int64_t>(std::trunc(y / ch)));
    const std::int64_t last = std::min<std::int64_t>(
        thumbsX_ * (static_cast<std::int64_t>(std::trunc((y + vh - 1) / ch)) + 1) - 1,
        thumbCount_ - 1);
    const auto target = delegate.lock();
    if (!target) {
        return;
    }
    for (std::int64_t index = first; index <= last; ++index) {
        if (cellForIndex(index)) {
            continue;
        }
        const Rect frame = thumbCellFrameForIndex(index);
        std::shared_ptr<ReaderThumbView> cell;
        if (!thumbCellsQueue_.empty()) {
            cell = thumbCellsQueue_.back();
            thumbCellsQueue_.pop_back();
            cell->setFrame(frame);
        } else {
            cell = target->thumbsViewThumbCellWithFrame(*this, frame);
            if (!cell) {
                continue;
            }
            insertSubviewAtIndex(cell, 0);
        }
        // The delegate fills the cell before it gets its new tag and, if it came from the queue,
        // while it is still hidden, so the old content does not show.
        target->thumbsViewUpdateThumbCell(*this, *cell, index);
        cell->setTag(static_cast<int>(index));
        cell->setHidden(false);
        thumbCellsVisible_.push_back(cell);
    }
}

void ReaderThumbsView::scrolled() {
    if (!canUpdate_ || thumbCount_ <= 0) {
        return;
    }
    const Point offset = contentOffset();
    if (offset == lastContentOffset_) {
        return;
    }
    // Recorded before filling, so a repeated notice for the same offset does nothing.
    lastContentOffset_ = offset;
    fillVisible();
}

void ReaderThumbsView::didChange(platform::ViewChange change) {
    ScrollView::didChange(change);
    if (change == platform::ViewChange::Bounds) {
        scrolled();
    }
}

void ReaderThumbsView::layoutSubviews() {
    ScrollView::layoutSubviews();
    const Size size = bounds().size;
    // The first layout just records the size; filling the grid is left to a reload.
    if (lastViewSize_ == Size{}) {
        lastViewSize_ = size;
        return;
    }
    if (size == lastViewSize_) {
        return;
    }
    lastViewSize_ = size;
    updateContentSize();
    // Visible cells move to their new frames before the fill, which judges by frame which of them
    // to requeue.
    for (const auto& cell : thumbCellsVisible_) {
        cell->setFrame(thumbCellFrameForIndex(cell->tag()));
    }
    fillVisible();
}

void ReaderThumbsView::reloadAt(double y) {
    const double topInset = contentInset().top;
    const Point target{0, y - topInset};
    // When the offset is already right, setting it again would bring no change to trigger a fill,
    // so the fill is done directly. Otherwise the bounds change leads through scrolled(), which is
    // why callers reset lastContentOffset_ first.
    if (contentOffset() == target) {
        fillVisible();
        lastContentOffset_ = target;
    } else {
        setContentOffset(target);
    }
}

void ReaderThumbsView::reloadThumbsCenterOnIndex(std::int64_t index) {
    lastContentOffset_ = Point{DBL_MIN, DBL_MIN};
    requeueAll();
    const auto target = delegate.lock();
    thumbCount_ = target ? std::max<std::int64_t>(0, target->numberOfThumbsInThumbsView(*this)) : 0;
    updateContentSize();
    if (thumbCount_ <= 0 || thumbsX_ <= 0) {
        return;
    }
    // The count is above zero here, which keeps the clamp's limits in order.
    index = std::clamp<std::int64_t>(index, 0, thumbCount_ - 1);
    const double ch = thumbSize_.height;
    const auto vh = static_cast<std::int64_t>(std::trunc(bounds().height()));
    const double row = static_cast<double>(index / thumbsX_);
    // Puts the row's middle at the view's middle. With cells 100 high, 3 columns and a view 400
    // high, index 13 is in row 4, so y is 50 + 400 - 200 = 250. Index 0 gives -150, which is
    // clamped to 0.
    double y = ch / 2 + std::trunc(ch * row) - static_cast<double>(vh / 2);
    const double maximum = std::max(contentSize().height - static_cast<double>(vh) - 1, 0.0);
    y = std::clamp(y, 0.0, maximum);
    reloadAt(y);
}

void ReaderThumbsView::reloadThumbsContentOffset(Point offset) {
    lastContentOffset_ = Point{DBL_MIN, DBL_MIN};
    requeueAll();
    const auto target = delegate.lock();
    thumbCount_ = target ? std::max<std::int64_t>(0, target->numberOfThumbsInThumbsView(*this)) : 0;
    updateContentSize();
    if (thumbCount_ <= 0) {
        return;
    }
    const double vh = std::trunc(bounds().height());
    const double maximum = std::max(contentSize().height - vh - 1, 0.0);
    // Takes an offset as insetContentOffset() reports it, since reloadAt() subtracts the top inset
    // again. Its x is ignored.
    reloadAt(std::clamp(offset.y, 0.0, maximum));
}

void ReaderThumbsView::refreshThumbWithIndex(std::int64_t index) {
    const auto target = delegate.lock();
    if (const auto cell = cellForIndex(index); cell && target) {
        target->thumbsViewRefreshThumbCell(*this, *cell, index);
    }
}

void ReaderThumbsView::refreshVisibleThumbs() {
    const auto target = delegate.lock();
    if (!target) {
        return;
    }
    // Iterates over a copy, so a delegate that causes a reload or scroll does not invalidate the
    // loop.
    const auto visible = thumbCellsVisible_;
    for (const auto& cell : visible) {
        target->thumbsViewRefreshThumbCell(*this, *cell, cell->tag());
    }
}

std::shared_ptr<ReaderThumbView> ReaderThumbsView::cellAtPoint(Point point) const {
    for (const auto& cell : thumbCellsVisible_) {
        if (!cell->isHidden() && cell->frame().contains(point)) {
            return cell;
        }
    }
    return nullptr;
}

void ReaderThumbsView::touchesBegan(Point locationInWindow) {
    clearTouched();
    // The null view means the point is in window coordinates; cell frames are in this view's own.
    if (const auto cell = cellAtPoint(convertPointFromView(locationInWindow, nullptr))) {
        cell->showTouched(true);
        touchedCell_ = cell;
    }
}

void ReaderThumbsView::clearTouched() {
    if (const auto cell = touchedCell_.lock()) {
        cell->showTouched(false);
    }
    touchedCell_.reset();
}

void ReaderThumbsView::touchesEnded(Point) {
    clearTouched();
}

void ReaderThumbsView::touchesCancelled() {
    clearTouched();
}

void ReaderThumbsView::handleTap(platform::GestureRecognizer& recognizer) {
    clearTouched();
    const auto cell = cellAtPoint(recognizer.locationInView(this));
    const auto target = delegate.lock();
    if (cell && target) {
        target->thumbsViewDidSelectThumbWithIndex(*this, cell->tag());
    }
}

void ReaderThumbsView::handlePress(platform::GestureRecognizer& recognizer) {
    // Acting on the start alone reports a long press once, while the finger is still down.
    if (recognizer.state() != platform::GestureRecognizerState::Began) {
        return;
    }
    clearTouched();
    const auto cell = cellAtPoint(recognizer.locationInView(this));
    const auto target = delegate.lock();
    if (cell && target) {
        target->thumbsViewDidPressThumbWithIndex(*this, cell->tag());
    }
}

}  // namespace vellora
