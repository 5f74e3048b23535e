/*
 * Checks how a tiled view picks a level of detail, requests the tiles in sight from background
 * threads and drops those no longer wanted. A test asks for an area at some resolution, waits on
 * the main loop until nothing is pending, and compares the keys of the tiles held for painting.
 * The drawing callback passes through a gate that a test can close, which keeps tiles pending for
 * as long as needed. Cancellation tests change the view behind the closed gate, open it, and let
 * the threads and then the main queue run dry so that late results would show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/ui/TiledLayerView.h"

namespace vellora::platform {
namespace {

using Key = TiledLayerView::TileKey;

// Draws every tile as a white image and notes which it drew; a closed gate holds
// the drawing threads until the test opens it.
class Drawer {
  public:
    // The callback holds a bare pointer to this object and runs on background threads, so the
    // object must outlive all drawing; the destructor sees to that.
    TiledLayerView::DrawTile callback() {
        return [this](Rect rect, double pixelsPerPoint, int width, int height) {
            std::unique_lock lock(mutex_);
            // Waiting releases the mutex, so the test can still call open() or drawn(). A tile is
            // noted only after it passes the gate, so held ones are not listed yet.
            opened_.wait(lock, [this] { return open_; });
            drawn_.push_back(rect);
            // Images are made outside the lock, so threads do not wait for each other's drawing.
            lock.unlock();
            return std::shared_ptr<const Image>(Image::create(width, height, pixelsPerPoint));
        };
    }
    void close() {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Several threads may be held at the gate, so waking one would not be enough.
        opened_.notify_all();
    }
    std::vector<Rect> drawn() {
        const std::lock_guard lock(mutex_);
        return drawn_;
    }
    // Opens the gate first, because a thread held there would keep the queue from ever becoming
    // idle. The wait then ensures that no callback uses the members after they are gone.
    ~Drawer() {
        open();
        BackgroundQueue::shared().waitUntilIdle();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
    std::vector<Rect> drawn_;
};

std::set<Key> heldKeys(const TiledLayerView& view) {
    std::set<Key> keys;
    for (const auto& tile : view.tilesToPaint()) {
        keys.insert(tile.key);
    }
    return keys;
}

class TiledLayerViewTest : public test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = std::make_shared<View>(Rect{{0, 0}, {4000, 4000}});
        view = std::make_shared<TiledLayerView>(Rect{{0, 0}, {1000, 600}});
        view->setTileSize(512);
        parent->addSubview(view);
        view->setDrawTile(drawer.callback());
    }

    // Runs the main loop rather than blocking, so that work posted to it can run meanwhile.
    // Callers assert the result, which tells whether the count reached zero.
    bool settle() {
        return RunLoop::runUntil([&] { return view->pendingTileCount() == 0; });
    }

    // Declared first and so destroyed last, after the view that holds its callback.
    Drawer drawer;
    std::shared_ptr<View> parent;
    std::shared_ptr<TiledLayerView> view;
};

// The level is the smallest L with 2^L at or above the resolution, kept within 0 to 15: 3 gives 2
// because 2 < 3 <= 4, and 48 gives 6 because 32 < 48 <= 64. Values below 1, negatives and NaN give
// 0.
TEST(TiledLayerView, TheLevelIsTheSmallestPowerOfTwoAtOrAboveTheResolution) {
    struct Case {
        double pixelsPerPoint;
        int level;
    };
    const Case cases[] = {{0.25, 0}, {1, 0},      {1.01, 1},  {2, 1},  {3, 2},           {4, 2},
                          {48, 6},   {32768, 15}, {1e12, 15}, {-3, 0}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(TiledLayerView::levelForScale(c.pixelsPerPoint), c.level) << c.pixelsPerPoint;
    }
    EXPECT_EQ(TiledLayerView::LevelsOfDetail, 16);
    EXPECT_EQ(TiledLayerView::LevelsOfDetailBias, 15);
}

TEST(TiledLayerView, TilesAre512PixelsOnSmallScreensAnd1024Otherwise) {
    struct Case {
        Size screen;
        int tile;
    };
    // Both sides must be below 512 for the small tile; one side of exactly 512 is enough for 1024.
    const Case cases[] = {{{320, 480}, 512},
                          {{511, 511}, 512},
                          {{512, 100}, 1024},
                          {{100, 512}, 1024},
                          {{1170, 2532}, 1024}};
    for (const auto& c : cases) {
        EXPECT_EQ(TiledLayerView::tileSizeForScreen(c.screen), c.tile) << c.screen.width;
    }
}

// Keys read level, column, row. At resolution 3 the level is 2, so tiles span 512 / 4 = 128
// points: x from 130 to 230 lies in column 1 and y from 260 to 270 in row 2. The area from 250 to
// 260 crosses the border at 256 on both axes and needs four tiles.
TEST_F(TiledLayerViewTest, OnlyTheVisibleTilesAreDrawnAtTheLevelsResolution) {
    struct Case {
        Rect visible;
        double pixelsPerPoint;
        std::set<Key> tiles;
    };
    // At level 0 a 512-pixel tile covers 512 points, at level 2 128 points.
    const Case cases[] = {
        {{{0, 0}, {100, 100}}, 1, {{0, 0, 0}}},
        {{{400, 0}, {200, 100}}, 1, {{0, 0, 0}, {0, 1, 0}}},
        {{{0, 0}, {5000, 5000}}, 1, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}}},
        {{{130, 260}, {100, 10}}, 3, {{2, 1, 2}}},
        {{{250, 250}, {10, 10}}, 3, {{2, 1, 1}, {2, 2, 1}, {2, 1, 2}, {2, 2, 2}}},
        {{{2000, 0}, {100, 100}}, 1, {}},  // beside the view
    };
    for (const auto& c : cases) {
        view->setNeedsDisplay();
        view->updateVisibleTiles(c.visible, c.pixelsPerPoint);
        ASSERT_TRUE(settle());
        EXPECT_EQ(heldKeys(*view), c.tiles) << c.visible.origin.x << "," << c.visible.origin.y;
        for (const auto& tile : view->tilesToPaint()) {
            const double scale = std::ldexp(1.0, tile.key.level);
            EXPECT_EQ(tile.image->scale(), scale);
            // Tiles at the edge are cut, not padded: the second column at level 0 starts at 512
            // and is 488 points wide, so its image has 488 pixels.
            EXPECT_EQ(tile.image->pixelWidth(),
                      static_cast<int>(std::ceil(tile.rect.width() * scale)));
            EXPECT_LE(tile.rect.maxX(), 1000) << "tiles end at the view's edge";
            EXPECT_LE(tile.rect.maxY(), 600);
        }
    }
}

TEST_F(TiledLayerViewTest, CoarserTilesStandInUntilTheNewLevelIsComplete) {
    view->updateVisibleTiles(Rect{{0, 0}, {100, 100}}, 1);
    ASSERT_TRUE(settle());
    drawer.close();
    // Resolution 2 asks for level 1. The closed gate keeps its tile from arriving, so the check
    // that follows does not depend on thread timing.
    view->updateVisibleTiles(Rect{{0, 0}, {100, 100}}, 2);
    EXPECT_EQ(heldKeys(*view), (std::set<Key>{{0, 0, 0}})) << "the old level shows meanwhile";
    drawer.open();
    ASSERT_TRUE(settle());
    EXPECT_EQ(heldKeys(*view), (std::set<Key>{{1, 0, 0}}));
    EXPECT_EQ(view->currentLevel(), 1);
}

TEST_F(TiledLayerViewTest, TilesScrolledAwayAreCancelledAndNeverApplied) {
    // A tile that scrolled out of view while it waited for a thread must not be drawn,
    // and one already drawing must not be applied when it arrives.
    drawer.close();
    view->setTileSize(16);
    // 64 points at 16 per tile give 4x4 tiles, and the gate keeps all of them pending.
    view->updateVisibleTiles(Rect{{0, 0}, {64, 64}}, 1);  // 16 tiles
    ASSERT_EQ(view->pendingTileCount(), 16u);
    // Tile (31, 31) starts at 31 * 16 = 496, so this area needs one tile and shares none with the
    // first request.
    view->updateVisibleTiles(Rect{{496, 496}, {16, 16}}, 1);
    EXPECT_EQ(view->pendingTileCount(), 1u);
    drawer.open();
    ASSERT_TRUE(settle());
    // Pending tiles reach zero without counting cancelled ones, which may still be drawing.
    // Waiting for the threads first and the main queue second gives a stale result its chance to
    // be applied before the check.
    BackgroundQueue::shared().waitUntilIdle();
    drainMainQueue();
    EXPECT_EQ(heldKeys(*view), (std::set<Key>{{0, 31, 31}}));
    const auto drawn = drawer.drawn();
    const auto early =
        std::count_if(drawn.begin(), drawn.end(), [](const Rect& r) { return r.minX() < 64; });
    // A thread already inside the callback cannot be called back, and each holds at most one tile
    // at the gate. More early tiles than threads would mean that cancelled ones were still
    // started.
    EXPECT_LE(early, static_cast<long>(BackgroundQueue::shared().threadCount()))
        << "only tiles already on a thread were drawn";
}

TEST_F(TiledLayerViewTest, NoTileIsAppliedOnceTheViewIsDetached) {
    const std::vector<std::string> ways{"removed", "drawer detached"};
    for (const auto& way : ways) {
        // Restores both the drawer and the parent, since the previous pass took one of them away.
        view->setDrawTile(drawer.callback());
        parent->addSubview(view);
        view->setNeedsDisplay();
        drawer.close();
        // 600 points at 512 per tile reach into the second column, which makes two tiles.
        view->updateVisibleTiles(Rect{{0, 0}, {600, 100}}, 1);
        ASSERT_EQ(view->pendingTileCount(), 2u);
        if (way == "removed") {
            view->removeFromSuperview();
        } else {
            view->setDrawTile({});
        }
        // The count drops at once, while the gate is still closed, so it does not depend on the
        // threads finishing.
        EXPECT_EQ(view->pendingTileCount(), 0u) << way;
        drawer.open();
        BackgroundQueue::shared().waitUntilIdle();
        drainMainQueue();
        EXPECT_TRUE(view->tilesToPaint().empty()) << way;
        view->updateVisibleTiles(Rect{{0, 0}, {600, 100}}, 1);
        EXPECT_EQ(view->pendingTileCount(), 0u) << way << ": nothing is asked for any more";
    }
}

}  // namespace
}  // namespace vellora::platform
