/*
 * Shows a long list with few cells by filling just the rows that meet the bounds and recycling the
 * rest. A reload asks for the row count, sets the content size and calls tile(), which queues the
 * cells out of sight and then asks the data source for the rows that lack one. Scrolling reaches
 * tile() through the bounds change, and layout calls it too. The selection is kept as a row
 * number, so it outlives the cell that shows it. A touch that stays near its start selects the row
 * under it and then runs the callback.
 */
#include "platform/ui/ListView.h"

#include <algorithm>
#include <cmath>

namespace vellora::platform {

ListView::ListView(Rect frame) : ScrollView(frame) {
    setBackgroundColor(Color::white());
}

void ListView::setRowHeight(double height) {
    // The height is a divisor in tile() and rowAtPoint(), so it must stay positive.
    if (std::isfinite(height) && height > 0 && height != rowHeight_) {
        rowHeight_ = height;
        reloadData();
    }
}

void ListView::reloadData() {
    // Each enqueue erases an entry from the map, so the loop takes the first one afresh instead of
    // iterating.
    while (!visible_.empty()) {
        enqueue(visible_.begin()->first);
    }
    rows_ = dataSource_.numberOfRows ? std::max(0, dataSource_.numberOfRows(*this)) : 0;
    // The selection survives a reload by number, not by content, unless the list has become too
    // short for it.
    if (selectedRow_ >= rows_) {
        selectedRow_ = -1;
    }
    setContentSize(Size{bounds().width(), rowHeight_ * rows_});
    tile();
}

std::shared_ptr<ListViewCell> ListView::dequeueReusableCellWithIdentifier(
    const std::string& identifier) {
    auto it = queue_.find(identifier);
    if (it == queue_.end() || it->second.empty()) {
        return nullptr;
    }
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<ListViewCell> ListView::cellForRowAtIndex(int row) const {
    const auto it = visible_.find(row);
    return it != visible_.end() ? it->second : nullptr;
}

Rect ListView::rectForRow(int row) const {
    return Rect{{0, rowHeight_ * row}, {bounds().width(), rowHeight_}};
}

int ListView::rowAtPoint(Point location) const {
    if (location.y < 0 || location.x < 0 || location.x >= bounds().width()) {
        return -1;
    }
    // With rows 44 high, y 100 gives row 2. A point below the last row gives -1, as does any point
    // in an empty list.
    const int row = static_cast<int>(std::floor(location.y / rowHeight_));
    return row < rows_ ? row : -1;
}

void ListView::selectRow(int row) {
    if (row < 0 || row >= rows_) {
        row = -1;
    }
    // The old cell is cleared before the new one is marked, so selecting the same row again leaves
    // it selected. A row out of sight has no cell to mark; tile() marks it when it appears.
    if (const auto old = cellForRowAtIndex(selectedRow_)) {
        old->setSelected(false);
    }
    selectedRow_ = row;
    if (const auto cell = cellForRowAtIndex(row)) {
        cell->setSelected(true);
    }
}

void ListView::enqueue(int row) {
    const auto it = visible_.find(row);
    if (it == visible_.end()) {
        return;
    }
    // This copy keeps the cell alive when its map entry goes.
    auto cell = it->second;
    visible_.erase(it);
    // Hidden but left in the view tree, so reuse needs no new insertion.
    cell->setHidden(true);
    queue_[cell->reuseIdentifier()].push_back(std::move(cell));
}

void ListView::tile() {
    const Rect b = bounds();
    if (rows_ == 0 || b.height() <= 0) {
        while (!visible_.empty()) {
            enqueue(visible_.begin()->first);
        }
        return;
    }
    // With rows 44 high and bounds from y 100 to 500, this gives rows 2 to 11. The minus one
    // leaves out a row that starts exactly at the bottom edge: 440 ends at row 9. Clamping holds
    // the range inside the list when it is pulled past either end.
    const int first = std::clamp(static_cast<int>(std::floor(b.minY() / rowHeight_)), 0, rows_ - 1);
    const int last =
        std::clamp(static_cast<int>(std::ceil(b.maxY() / rowHeight_)) - 1, first, rows_ - 1);
    // Collected first, because enqueue() erases from the map this loop walks.
    std::vector<int> gone;
    for (const auto& [row, cell] : visible_) {
        if (row < first || row > last) {
            gone.push_back(row);
        }
    }
    // Done before the filling, so the data source can take these cells again in the same pass.
    for (const int row : gone) {
        enqueue(row);
    }
    for (int row = first; row <= last; ++row) {
        if (visible_.count(row) != 0 || !dataSource_.cellForRow) {
            continue;
        }
        auto cell = dataSource_.cellForRow(*this, row);
        // A row refused a cell stays blank and is asked for again at the next tile().
        if (!cell) {
            continue;
        }
        cell->setFrame(rectForRow(row));
        cell->setSelected(row == selectedRow_);
        cell->setHidden(false);
        if (cell->superview().get() != this) {
            insertSubviewAtIndex(cell, 0);
        }
        cell->layoutIfNeeded();
        visible_[row] = std::move(cell);
    }
}

void ListView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // The width may have changed, and tile() leaves cells already in sight as they are.
    for (const auto& [row, cell] : visible_) {
        cell->setFrame(rectForRow(row));
    }
    tile();
}

void ListView::didChange(ViewChange change) {
    ScrollView::didChange(change);
    if (change == ViewChange::Bounds) {
        tile();
    }
}

void ListView::touchesBegan(Point locationInWindow) {
    touching_ = true;
    touchStart_ = locationInWindow;
}

void ListView::touchesMoved(Point locationInWindow) {
    // Once past 10 points the tap is off for good, even if the finger comes back.
    if (touching_ &&
        std::hypot(locationInWindow.x - touchStart_.x, locationInWindow.y - touchStart_.y) > 10) {
        touching_ = false;
    }
}

void ListView::touchesEnded(Point locationInWindow) {
    // The lifting point gets the same distance test, as no move may have been reported there.
    touchesMoved(locationInWindow);
    if (!touching_) {
        return;
    }
    touching_ = false;
    const int row = rowAtPoint(convertPointFromView(locationInWindow, nullptr));
    if (row < 0) {
        return;
    }
    selectRow(row);
    if (didSelectRow_) {
        // The callback may drop the last outside reference to the list. This needs the list to be
        // owned by a shared_ptr; shared_from_this() throws otherwise.
        const auto keep = shared_from_this();
        didSelectRow_(*this, row);
    }
}

void ListView::touchesCancelled() {
    touching_ = false;
}

}  // namespace vellora::platform
