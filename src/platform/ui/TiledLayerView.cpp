/*
 * Turns a visible rectangle and a resolution into a set of wanted tile keys and brings two maps in
 * line with it: tiles_, ready to paint, and pending_, still being drawn. A background job draws
 * each tile, and its result returns over the main queue to tileArrived, which moves the key from
 * pending_ to tiles_. Both maps belong to the main thread; a worker shares only the Job with its
 * atomic flag. A new size or tile side empties both maps and leaves the redrawing to the next
 * updateVisibleTiles.
 */
#include "platform/ui/TiledLayerView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunGuarded.h"
#include "platform/ui/Screen.h"

namespace vellora::platform {
namespace {

// More tiles than this for one update means a resolution no screen shows; refused
// rather than queueing work without end.
constexpr long kMaxTilesPerUpdate = 4096;

}  // namespace

int TiledLayerView::tileSizeForScreen(Size screenPixels) {
    return std::max(screenPixels.width, screenPixels.height) < 512 ? 512 : 1024;
}

int TiledLayerView::levelForScale(double pixelsPerPoint) {
    if (!(pixelsPerPoint > 1)) {
        return 0;  // also NaN
    }
    // The small subtraction keeps rounding noise from pushing an exact power of two up a level: 2
    // gives level 1, while 3, with a log2 of about 1.58, gives level 2.
    const int level = static_cast<int>(std::ceil(std::log2(pixelsPerPoint) - 1e-9));
    return std::clamp(level, 0, LevelsOfDetailBias);
}

TiledLayerView::TiledLayerView(Rect frame) : View(frame) {
    const auto& screen = Screen::main();
    const Rect b = screen.bounds();
    // Bounds are in points, so the scale turns them into pixels: 320 x 480 at scale 2 has a longer
    // side of 960 and gets 1024-pixel tiles.
    tileSize_ = tileSizeForScreen(Size{b.width() * screen.scale(), b.height() * screen.scale()});
}

TiledLayerView::~TiledLayerView() {
    cancelPending();
}

void TiledLayerView::setDrawTile(DrawTile draw) {
    draw_ = std::move(draw);
    if (!draw_) {
        cancelPending();
    }
}

void TiledLayerView::setTileSize(int pixels) {
    if (pixels < 16 || pixels == tileSize_) {
        return;
    }
    // A TileKey does not record the tile side, so keys made with the old one would name other
    // rectangles and must go.
    tileSize_ = pixels;
    setNeedsDisplay();
}

Rect TiledLayerView::rectForTile(TileKey key) const {
    const double side = tileSize_ / std::ldexp(1.0, key.level);
    return Rect{{key.column * side, key.row * side}, {side, side}};
}

void TiledLayerView::setNeedsDisplay() {
    cancelPending();
    if (!tiles_.empty()) {
        tiles_.clear();
        announce(ViewChange::Image);
    }
}

void TiledLayerView::cancelPending() {
    for (auto& [key, job] : pending_) {
        // The queued closure shares the Job, so the flag reaches it even after the map entry or
        // the view is gone; clearing the map alone would let the drawing go on.
        job->cancelled = true;
    }
    pending_.clear();
}

void TiledLayerView::updateVisibleTiles(Rect visible, double pixelsPerPoint) {
    const Rect whole{{0, 0}, bounds().size};
    if (!draw_ || whole.isEmpty() || !superview()) {
        return;
    }
    if (whole.size != drawnSize_) {
        setNeedsDisplay();
        drawnSize_ = whole.size;
    }
    level_ = levelForScale(pixelsPerPoint);
    const Rect shown = visible.intersection(whole);
    std::set<TileKey> wanted;
    if (!shown.isEmpty()) {
        const double side = tileSize_ / std::ldexp(1.0, level_);
        // With 256-point tiles, a visible span from 300 to 1024 gives columns 1 to 3: a tile that
        // merely touches the far edge is not wanted.
        const long firstColumn = static_cast<long>(std::floor(shown.minX() / side));
        const long lastColumn = static_cast<long>(std::ceil(shown.maxX() / side)) - 1;
        const long firstRow = static_cast<long>(std::floor(shown.minY() / side));
        const long lastRow = static_cast<long>(std::ceil(shown.maxY() / side)) - 1;
        if ((lastColumn - firstColumn + 1) * (lastRow - firstRow + 1) > kMaxTilesPerUpdate) {
            return;
        }
        for (long row = firstRow; row <= lastRow; ++row) {
            for (long column = firstColumn; column <= lastColumn; ++column) {
                wanted.insert(TileKey{level_, static_cast<int>(column), static_cast<int>(row)});
            }
        }
    }
    // Work that is no longer wanted stops before it is drawn.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (wanted.count(it->first) == 0) {
            it->second->cancelled = true;
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    // Tiles out of view go; while the level's own tiles are missing, others fill in.
    bool complete = true;
    // With nothing wanted this stays true, so a view scrolled fully out of sight drops its tiles.
    for (const auto& key : wanted) {
        complete = complete && tiles_.count(key) != 0;
    }
    bool dropped = false;
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        const bool keep =
            wanted.count(it->first) != 0 || (!complete && rectForTile(it->first).intersects(shown));
        if (keep) {
            ++it;
        } else {
            it = tiles_.erase(it);
            dropped = true;
        }
    }
    if (dropped) {
        announce(ViewChange::Image);
    }
    // Locked only in the main-queue block, so queued work does not keep the view alive and a
    // worker thread cannot release its last reference.
    std::weak_ptr<View> weakSelf = weak_from_this();
    for (const auto& key : wanted) {
        if (tiles_.count(key) != 0 || pending_.count(key) != 0) {
            continue;
        }
        const Rect rect = rectForTile(key).intersection(whole);
        const double scale = std::ldexp(1.0, key.level);
        // Edge tiles are cut to the view: with 256-point tiles at level 1, a 300-point-wide view
        // has a second column of 44 points, so 88 pixels. The 1e-6 stops rounding noise from
        // adding a pixel.
        const int width = std::max(1, static_cast<int>(std::ceil(rect.width() * scale - 1e-6)));
        const int height = std::max(1, static_cast<int>(std::ceil(rect.height() * scale - 1e-6)));
        auto job = std::make_shared<Job>();
        pending_.emplace(key, job);
        // The job takes its own copy of the callback, so setDrawTile can replace draw_ while
        // workers run.
        BackgroundQueue::shared().submit(
            [draw = draw_, job, key, rect, scale, width, height, weakSelf] {
                if (job->cancelled) {
                    return;
                }
                std::shared_ptr<const Image> image;
                runGuarded("drawing a tile", [&] { image = draw(rect, scale, width, height); });
                if (job->cancelled || !image) {
                    return;
                }
                MainQueue::post([weakSelf, key, job, image] {
                    if (auto self = std::static_pointer_cast<TiledLayerView>(weakSelf.lock())) {
                        self->tileArrived(key, job, image);
                    }
                });
            });
    }
}

void TiledLayerView::tileArrived(TileKey key, const std::shared_ptr<Job>& job,
                                 std::shared_ptr<const Image> image) {
    const auto it = pending_.find(key);
    // The key alone is not enough: a tile scrolled out and back in has a new Job under the same
    // key, and the old result must not take its entry.
    if (it == pending_.end() || it->second != job) {
        return;  // cancelled, or asked again since
    }
    pending_.erase(it);
    if (job->cancelled || !draw_ || !superview()) {
        return;
    }
    tiles_[key] = std::move(image);
    // Once the level's visible tiles are all here, the stand-ins of other levels go.
    bool complete = true;
    for (const auto& [pendingKey, pendingJob] : pending_) {
        complete = complete && pendingKey.level != level_;
    }
    if (complete) {
        std::erase_if(tiles_, [this](const auto& entry) { return entry.first.level != level_; });
    }
    announce(ViewChange::Image);
}

std::vector<TiledLayerView::Tile> TiledLayerView::tilesToPaint() const {
    const Rect whole{{0, 0}, bounds().size};
    std::vector<Tile> out;
    for (const bool current : {false, true}) {
        for (const auto& [key, image] : tiles_) {
            if ((key.level == level_) == current) {
                out.push_back(Tile{key, rectForTile(key).intersection(whole), image});
            }
        }
    }
    return out;
}

Rect TiledLayerView::visibleRectInModel() const {
    // Walk up, clipping by each ancestor's bounds, in this view's coordinates.
    Rect visible{{0, 0}, bounds().size};
    visible.origin = bounds().origin;
    std::shared_ptr<View> holder;
    for (auto up = superview(); up; up = up->superview()) {
        const Rect clip = up->bounds();
        // Both corners are converted, rather than the size copied, so that a scale between the two
        // views also applies to the clip.
        const Point a = convertPointFromView(clip.origin, up.get());
        const Point b = convertPointFromView(Point{clip.maxX(), clip.maxY()}, up.get());
        visible = visible.intersection(Rect{a, {b.x - a.x, b.y - a.y}});
        holder = up;
    }
    return visible;
}

double TiledLayerView::pixelsPerPointInModel() const {
    // A scale of 1.5 here, under unscaled ancestors on a screen of scale 2, gives 3, which
    // levelForScale turns into level 2.
    double scale = transformScale();
    for (auto up = superview(); up; up = up->superview()) {
        scale *= up->transformScale();
    }
    return scale * Screen::main().scale();
}

void TiledLayerView::updateVisibleTiles() {
    updateVisibleTiles(visibleRectInModel(), pixelsPerPointInModel());
}

void TiledLayerView::didMoveToSuperview() {
    View::didMoveToSuperview();
    if (!superview()) {
        cancelPending();
    }
}

void TiledLayerView::didChange(ViewChange change) {
    View::didChange(change);
    // The width is positive only once updateVisibleTiles has recorded a size. The Image change
    // that setNeedsDisplay announces comes back into this method but fails the Frame test, which
    // ends the recursion.
    if (change == ViewChange::Frame && drawnSize_.width > 0 && bounds().size != drawnSize_) {
        setNeedsDisplay();
    }
}

}  // namespace vellora::platform
