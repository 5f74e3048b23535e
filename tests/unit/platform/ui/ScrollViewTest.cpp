/*
 * Tests ScrollView through its setters alone, without touches: zoom limits, the content offset and
 * the behaviour settings. Observers count the announcements, which shows that setting a value
 * again stays silent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/ScrollView.h"

namespace vellora::platform {
namespace {

TEST(ScrollView, ZoomScaleStaysWithinItsLimits) {
    ScrollView scroll;
    EXPECT_EQ(scroll.zoomScale(), 1);
    scroll.setZoomScale(3);
    EXPECT_EQ(scroll.zoomScale(), 1) << "the default limits are 1..1";

    scroll.setMaximumZoomScale(4);
    scroll.setMinimumZoomScale(0.5);
    struct Case {
        double asked;
        double expected;
    };
    // Values are clamped to the range 0.5 to 4: 10 becomes 4, 0.1 becomes 0.5, and 3 and 0.75 pass
    // unchanged.
    for (const Case c : {Case{3, 3}, Case{10, 4}, Case{0.1, 0.5}, Case{0.75, 0.75}}) {
        scroll.setZoomScale(c.asked);
        EXPECT_EQ(scroll.zoomScale(), c.expected) << c.asked;
    }

    scroll.setZoomScale(3);
    scroll.setMaximumZoomScale(2);
    EXPECT_EQ(scroll.zoomScale(), 2) << "a lower maximum pulls the scale down";
    // The new minimum of 2.5 is above the maximum of 2, so it lifts the maximum to 2.5 and the
    // scale with it. Asking for a maximum of 1 afterwards is held at 2.5 for the same reason.
    scroll.setMinimumZoomScale(2.5);
    EXPECT_EQ(scroll.maximumZoomScale(), 2.5) << "the maximum never stays below the minimum";
    EXPECT_EQ(scroll.zoomScale(), 2.5);
    scroll.setMaximumZoomScale(1);
    EXPECT_EQ(scroll.maximumZoomScale(), 2.5);
}

TEST(ScrollView, TheContentOffsetIsTheBoundsOriginAndMovesTheContent) {
    // A 100-point window onto the content at y 100 of its parent; a row of the
    // content at y 160 shows at 260, below the window, until the content scrolls.
    auto parent = std::make_shared<View>(Rect{{0, 0}, {100, 300}});
    auto scroll = std::make_shared<ScrollView>(Rect{{0, 100}, {100, 100}});
    auto row = std::make_shared<View>(Rect{{0, 160}, {100, 20}});
    parent->addSubview(scroll);
    scroll->addSubview(row);
    scroll->setContentSize({100, 400});
    std::vector<ViewChange> heard;
    scroll->setChangeObserver([&](View&, ViewChange change) { heard.push_back(change); });

    // The point at parent y 165 is 65 below the top of the scroll view. With no offset that is
    // content y 65, where there is no row, so the scroll view itself is hit. With an offset of 100
    // it is content y 165, inside the row's 160 to 180.
    EXPECT_EQ(parent->hitTest({10, 165}), scroll);
    scroll->setContentOffset({0, 100});
    // Setting the same offset again must not announce a second Bounds change.
    scroll->setContentOffset({0, 100});
    EXPECT_EQ(scroll->bounds(), (Rect{{0, 100}, {100, 100}}));
    EXPECT_EQ(scroll->frame(), (Rect{{0, 100}, {100, 100}})) << "the frame stays";
    EXPECT_EQ(parent->hitTest({10, 165}), row) << "the row scrolled into view";
    // Conversion takes the offset into account: 160 in the content, minus 100 scrolled, plus 100
    // for the position of the scroll view, gives 160.
    EXPECT_EQ(row->convertPointToView({0, 0}, nullptr), (Point{0, 160}));
    EXPECT_EQ(heard, std::vector<ViewChange>{ViewChange::Bounds});
}

TEST(ScrollView, BehaviourSettingsAnnounceOnlyRealChanges) {
    ScrollView scroll;
    int heard = 0;
    scroll.setChangeObserver([&](View&, ViewChange change) {
        EXPECT_EQ(change, ViewChange::ScrollBehavior);
        ++heard;
    });
    // These four calls repeat the values a new scroll view already has, so the zero count also
    // pins down its defaults.
    scroll.setBounces(true);
    scroll.setScrollEnabled(true);
    scroll.setScrollsToTop(true);
    scroll.setDecelerationRate(ScrollView::DecelerationRateNormal);
    EXPECT_EQ(heard, 0);
    scroll.setBounces(false);
    scroll.setScrollEnabled(false);
    scroll.setScrollsToTop(false);
    scroll.setDecelerationRate(ScrollView::DecelerationRateFast);
    // One announcement for each of the four settings changed above.
    EXPECT_EQ(heard, 4);
    EXPECT_FALSE(scroll.isScrollEnabled());
}

}  // namespace
}  // namespace vellora::platform
