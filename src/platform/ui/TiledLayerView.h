#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace vellora::platform {

// A view drawn in square tiles at the resolution it is shown at: only the tiles that
// cover the visible part are drawn, each on the shared background queue through the
// draw callback, and applied on the main thread. Levels of detail are powers of two
// of pixels per point, from 1 to 2^LevelsOfDetailBias; a tile of a level covers
// tileSize / 2^level points. Tiles that scroll out of view or belong to another level
// are cancelled before they are drawn and dropped if they arrive late. Main thread,
// except the draw callback.
class TiledLayerView : public View {
  public:
    // Draws the tile: an image of pixelWidth x pixelHeight pixels at pixelsPerPoint that
    // covers rect (this view's coordinates); null draws nothing. Runs on background
    // threads, several tiles at once: it may only read what does not change after it is set.
    using DrawTile = std::function<std::shared_ptr<const Image>(Rect rect, double pixelsPerPoint,
                                                                int pixelWidth, int pixelHeight)>;

    static constexpr int LevelsOfDetail = 16;
    static constexpr int LevelsOfDetailBias = 15;
    static constexpr double FadeDuration = 0.001;

    // 512 pixels when the screen's longer side is below 512 pixels, else 1024.
    static int tileSizeForScreen(Size screenPixels);
    // The level for a display resolution: the smallest power of two at or above it,
    // within 0 ... LevelsOfDetailBias (LevelsOfDetail levels in all).
    static int levelForScale(double pixelsPerPoint);

    explicit TiledLayerView(Rect frame = {});
    ~TiledLayerView() override;

    // Sets the callback; an empty one detaches the view from its drawer: what waits is
    // cancelled and nothing more is drawn or applied.
    void setDrawTile(DrawTile draw);
    bool hasDrawTile() const { return static_cast<bool>(draw_); }
    // Tile side in pixels; by default from the main screen.
    int tileSize() const { return tileSize_; }
    void setTileSize(int pixels);

    struct TileKey {
        int level = 0;
        int column = 0;
        int row = 0;
        auto operator<=>(const TileKey&) const = default;
    };
    struct Tile {
        TileKey key;
        Rect rect;  // in this view's coordinates
        std::shared_ptr<const Image> image;
    };

    // Asks for the tiles covering the visible rectangle (this view's coordinates) at the
    // display resolution: those not held or on their way are queued, those on their way
    // that are no longer wanted are cancelled. The presenter calls it when it paints.
    void updateVisibleTiles(Rect visible, double pixelsPerPoint);
    // The same, with what the model says: the part of the view its ancestors' bounds
    // leave visible, at the scales between it and the screen times the screen's scale.
    void updateVisibleTiles();
    Rect visibleRectInModel() const;
    double pixelsPerPointInModel() const;

    int currentLevel() const { return level_; }
    // Tiles held, to paint back to front: other levels first, the current level last.
    std::vector<Tile> tilesToPaint() const;
    std::size_t pendingTileCount() const { return pending_.size(); }
    // The rectangle of a tile in this view's coordinates (before clipping to the bounds).
    Rect rectForTile(TileKey key) const;
    // Drops every tile and cancels what waits (e.g. when the content changes).
    void setNeedsDisplay();

  protected:
    void didMoveToSuperview() override;
    void didChange(ViewChange change) override;

  private:
    struct Job {
        std::atomic<bool> cancelled{false};
    };
    void cancelPending();
    void tileArrived(TileKey key, const std::shared_ptr<Job>& job,
                     std::shared_ptr<const Image> image);

    DrawTile draw_;
    int tileSize_;
    int level_ = 0;
    Size drawnSize_;
    std::map<TileKey, std::shared_ptr<const Image>> tiles_;
    std::map<TileKey, std::shared_ptr<Job>> pending_;
};

}  // namespace vellora::platform
