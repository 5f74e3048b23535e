/*
 * Drives a scroll view through zooming, dragging, paging and animated moves, checking its scale,
 * content size and offset together with the callbacks its delegate hears. The fixture puts a
 * 200x100 content view with one small child into 100x200 bounds and limits the scale to 0.5 to 4.
 * The delegate supplies the view to scale and journals the callbacks as text, so tests can compare
 * their order and number. Animated tests read the final values first and then run the main loop to
 * see the end reported. The last test checks the scaling of a plain view, without a scroll view.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/ScrollView.h"

namespace vellora::platform {
namespace {

// Writes each callback as a line, and zooms the view it is given.
class RecordingDelegate : public ScrollViewDelegate {
  public:
    // Handed out as the view to zoom; a test sets it to null to have a delegate that offers none.
    std::shared_ptr<View> zoomed;
    std::vector<std::string> heard;

    void scrollViewDidScroll(ScrollView&) override { heard.push_back("didScroll"); }
    void scrollViewDidZoom(ScrollView& s) override {
        // std::to_string writes six decimals, so expected lines must read "didZoom 2.000000", not
        // "didZoom 2".
        heard.push_back("didZoom " + std::to_string(s.zoomScale()));
    }
    void scrollViewDidEndZooming(ScrollView&, View* view, double scale) override {
        // Compares with zoomed as it is when the callback arrives, so replacing it midway changes
        // how later lines read.
        heard.push_back(std::string("didEndZooming ") + (view == zoomed.get() ? "view " : "none ") +
                        std::to_string(scale));
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        heard.push_back(decelerate ? "didEndDragging decelerate" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(ScrollView&) override {
        heard.push_back("didEndDecelerating");
    }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
        heard.push_back("didEndScrollingAnimation");
    }
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zoomed; }

    // Matches whole lines, so a callback that carries a scale is found only with its number
    // spelled out.
    bool heardLine(const std::string& line) const {
        return std::find(heard.begin(), heard.end(), line) != heard.end();
    }
};

class ScrollViewZoomTest : public test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        Timer::setTimeScale(0.02);  // animations of 0.3 s take 6 ms
        scroll = std::make_shared<ScrollView>(Rect{{0, 0}, {100, 200}});
        content = std::make_shared<View>(Rect{{0, 0}, {200, 100}});
        child = std::make_shared<View>(Rect{{50, 20}, {10, 10}});
        content->addSubview(child);
        scroll->addSubview(content);
        // At scale 1 the content is 100 points wider than the bounds but 100 shorter, so offsets
        // run from 0 to 100 horizontally and stay at 0 vertically. Many expected offsets below
        // follow from this.
        scroll->setContentSize(content->frame().size);
        delegate = std::make_shared<RecordingDelegate>();
        delegate->zoomed = content;
        scroll->setDelegate(delegate);
        scroll->setMinimumZoomScale(0.5);
        scroll->setMaximumZoomScale(4);
    }

    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<View> content;
    std::shared_ptr<View> child;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(ScrollViewZoomTest, ZoomingScalesTheDelegatesViewAndTheContentSizeFollows) {
    scroll->setZoomScale(2);
    EXPECT_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(content->transformScale(), 2);
    EXPECT_EQ(content->frame(), (Rect{{0, 0}, {400, 200}}));
    EXPECT_EQ(content->bounds().size, (Size{200, 100})) << "its own geometry stays";
    EXPECT_EQ(child->frame(), (Rect{{50, 20}, {10, 10}})) << "subviews are not resized";
    EXPECT_EQ(scroll->contentSize(), (Size{400, 200}));
    // The middle of the bounds (50, 100) was content point (50, 100) at scale 1; at
    // scale 2 it would need offset (50, 100), but only (0..300, 0..0) is reachable.
    EXPECT_EQ(scroll->contentOffset(), (Point{50, 0}));
    // The child's corner sits at twice its place in the scroll view's content.
    EXPECT_EQ(child->convertPointToView(Point{0, 0}, scroll.get()), (Point{100, 40}));
    // The child covers (100, 40) to (120, 60) once scaled, so x = 105 hits it and x = 125 falls
    // through to the content view. Hit points are in content coordinates, so the offset of 50 is
    // not subtracted.
    EXPECT_EQ(scroll->hitTest(Point{105, 45}), child);
    EXPECT_EQ(scroll->hitTest(Point{125, 45}), content) << "past the child's scaled edge";
    // The exact list fixes the order, zoom before scroll. It also shows that SetUp causes no
    // callbacks and that a zoom without animation reports no didEndZooming.
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"didZoom 2.000000", "didScroll"}));

    scroll->setZoomScale(9);
    EXPECT_EQ(scroll->zoomScale(), 4) << "clamped to the maximum";
    EXPECT_EQ(scroll->contentSize(), (Size{800, 400}));
}

// With no view to scale, the scale is stored on its own: the content view keeps transform 1 and
// the content size stays 200x100 instead of doubling.
TEST_F(ScrollViewZoomTest, AZoomWithoutADelegateViewOnlyKeepsTheScale) {
    delegate->zoomed = nullptr;
    scroll->setZoomScale(2);
    EXPECT_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(content->transformScale(), 1);
    EXPECT_EQ(scroll->contentSize(), (Size{200, 100}));
}

// Each axis runs from minus the leading inset to content + trailing inset - bounds. With insets
// 10, 20, 30, 40 (top, left, bottom, right), x runs from -20 to 200 + 40 - 100 = 140. For y the
// upper end would be 100 + 30 - 200 = -70, below the start of -10, so the start wins and y is
// pinned there.
TEST_F(ScrollViewZoomTest, OffsetLimitsHonourTheContentInsets) {
    struct Case {
        EdgeInsets insets;
        Point wanted;
        Point expected;
    };
    // Content 200x100 in bounds 100x200: horizontally 0..100, vertically pinned at 0.
    const Case cases[] = {
        {{}, {-50, -50}, {0, 0}},
        {{}, {500, 500}, {100, 0}},
        {{10, 20, 30, 40}, {-50, -50}, {-20, -10}},
        {{10, 20, 30, 40}, {500, 500}, {140, -10}},
        {{60, 0, 60, 0}, {0, 30}, {0, -40}},  // -60 ... 100 + 60 - 200
    };
    for (const auto& c : cases) {
        scroll->setContentInset(c.insets);
        EXPECT_EQ(scroll->clampedContentOffset(c.wanted), c.expected)
            << c.insets.top << "," << c.insets.left << " " << c.wanted.x << "," << c.wanted.y;
    }
}

// The scale is the smaller of the width and height ratios, clamped to the limits; the rectangle's
// centre then goes to the middle of the bounds and the offset is clamped. For the tiny rectangle,
// centre (190.5, 90.5) at scale 4 is (762, 362); less half the bounds that is (712, 262), cut to
// the furthest offset (700, 200). Rectangles are in the content's unscaled coordinates, so the
// scale left by the previous case does not matter.
TEST_F(ScrollViewZoomTest, ZoomToRectFillsTheBoundsWithinTheLimits) {
    struct Case {
        Rect rect;
        double scale;
        Point offset;
    };
    const Case cases[] = {
        // 50x100 fills 100x200 at 2; its centre (75, 50) sits at the middle of the bounds.
        {{{50, 0}, {50, 100}}, 2, {100, 0}},
        // A tiny rectangle asks for more than the maximum of 4.
        {{{190, 90}, {1, 1}}, 4, {700, 200}},
        // Larger than the content: the minimum, offset pinned to the start.
        {{{0, 0}, {1000, 1000}}, 0.5, {0, 0}},
    };
    for (const auto& c : cases) {
        scroll->zoomToRect(c.rect, false);
        EXPECT_EQ(scroll->zoomScale(), c.scale) << c.rect.origin.x;
        EXPECT_EQ(scroll->contentOffset(), c.offset) << c.rect.origin.x;
    }
    // A width of 0 gives no usable ratio, so the call must leave the 0.5 of the last case as it
    // was.
    scroll->zoomToRect(Rect{{0, 0}, {0, 10}}, false);
    EXPECT_EQ(scroll->zoomScale(), 0.5) << "an empty rectangle changes nothing";
}

TEST_F(ScrollViewZoomTest, AnAnimatedZoomHoldsTheFinalValueAndReportsItsEndOnce) {
    // The animated call updates scale and content size before it returns; only the drawing and the
    // end callback lag behind. Code that reads the model during the animation therefore sees the
    // target, not the scale on screen.
    scroll->setZoomScale(3, true);
    EXPECT_EQ(scroll->zoomScale(), 3) << "the model holds the final value at once";
    EXPECT_EQ(scroll->contentSize(), (Size{600, 300}));
    ASSERT_TRUE(scroll->offsetAnimation().has_value());
    EXPECT_NE(content->activeAnimation(AnimatedProperty::Frame), nullptr)
        << "the presenter draws the zoom on its way";
    EXPECT_FALSE(delegate->heardLine("didEndZooming view 3.000000"));
    runPast(ScrollView::AnimationDuration * 2);
    // Counted rather than just found, because both the content's frame and the scroll offset are
    // animated and the end must still be reported once.
    EXPECT_EQ(
        std::count(delegate->heard.begin(), delegate->heard.end(), "didEndZooming view 3.000000"),
        1);
    EXPECT_FALSE(scroll->offsetAnimation().has_value());
}

TEST_F(ScrollViewZoomTest, ALaterAnimationTakesOverTheEarliersEnd) {
    // The first animation's end must not be reported with the second one's scale, nor
    // clear the second's offset animation while it runs.
    scroll->setZoomScale(3, true);
    // The rectangle has the size of the bounds, so its scale is 1, which differs from the first
    // target of 3. A stale report would therefore show up as a second line or a wrong number.
    scroll->zoomToRect(Rect{{0, 0}, {100, 200}}, true);
    runPast(ScrollView::AnimationDuration * 2);
    std::vector<std::string> ends;
    for (const auto& line : delegate->heard) {
        if (line.rfind("didEndZooming", 0) == 0) {
            ends.push_back(line);
        }
    }
    EXPECT_EQ(ends, std::vector<std::string>{"didEndZooming view 1.000000"});
}

TEST_F(ScrollViewZoomTest, AnimatedOffsetsEndWithTheScrollingAnimationCallback) {
    scroll->setContentOffset(Point{60, 0}, true);
    EXPECT_EQ(scroll->contentOffset(), (Point{60, 0}));
    // contentOffset already holds the target (60, 0), while the presented offset depends on the
    // time asked for: at the animation's start it is still the old (0, 0).
    EXPECT_EQ(scroll->presentedContentOffset(scroll->offsetAnimation()->startTime), (Point{0, 0}));
    runPast(ScrollView::AnimationDuration * 2);
    EXPECT_TRUE(delegate->heardLine("didEndScrollingAnimation"));
    EXPECT_FALSE(delegate->heardLine("didEndDecelerating"));
}

TEST_F(ScrollViewZoomTest, APinchStaysBetweenTheMinimumAndTheCurrentMaximum) {
    scroll->beginZooming();
    // Factors multiply the current scale: 1 * 1.5 = 1.5, then 1.5 * 100 is cut to 4, and 4 *
    // 0.0001 is raised to 0.5.
    scroll->zoomBy(1.5, Point{0, 0});
    EXPECT_EQ(scroll->zoomScale(), 1.5);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0})) << "the anchor's point stays put";
    scroll->zoomBy(100, Point{0, 0});
    EXPECT_EQ(scroll->zoomScale(), 4);
    scroll->zoomBy(0.0001, Point{0, 0});
    EXPECT_EQ(scroll->zoomScale(), 0.5);
    scroll->zoomBy(-1, Point{0, 0});
    scroll->zoomBy(std::nan(""), Point{0, 0});
    EXPECT_EQ(scroll->zoomScale(), 0.5) << "nonsense factors are ignored";
    scroll->endZooming();
    // The second call finds no zoom in progress and must stay silent, so the end is counted once.
    scroll->endZooming();
    EXPECT_EQ(
        std::count(delegate->heard.begin(), delegate->heard.end(), "didEndZooming view 0.500000"),
        1);
}

TEST_F(ScrollViewZoomTest, PinchingKeepsThePointUnderTheFingers) {
    scroll->setZoomScale(2);
    scroll->setContentOffset(Point{100, 0});
    // Content point under (30, 40) of the bounds' visible part: ((100 + 30) / 2, 40 / 2).
    const Point anchor{130, 40};
    // The anchor is given in content coordinates at the current scale 2, so it includes the offset
    // of 100. Content point (65, 20) lies at (195, 60) at scale 3; taking off its place in the
    // bounds (30, 40) gives (165, 20), which is within the limits and needs no clamping.
    scroll->zoomBy(1.5, anchor);
    EXPECT_EQ(scroll->zoomScale(), 3);
    EXPECT_EQ(scroll->contentOffset(), (Point{65 * 3 - 30, 20 * 3 - 40}));
}

// The offset moves against the finger: dragging by -30 raises it from 0 to 30. The return value is
// the part of the drag that was not used, in the drag's own direction. From 30 a drag of -100 uses
// 70 to reach the limit of 100 and hands back -30. With scrolling disabled the whole drag comes
// back.
TEST_F(ScrollViewZoomTest, DragsPassOnWhatTheLimitsLeave) {
    scroll->beginDragging();
    EXPECT_EQ(scroll->dragBy(Point{-30, 0}), (Point{0, 0}));
    EXPECT_EQ(scroll->contentOffset(), (Point{30, 0}));
    EXPECT_EQ(scroll->dragBy(Point{-100, -5}), (Point{-30, -5}))
        << "only 70 more fit horizontally and nothing vertically";
    EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));
    scroll->setScrollEnabled(false);
    EXPECT_EQ(scroll->dragBy(Point{50, 0}), (Point{50, 0}));
    EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));
}

TEST_F(ScrollViewZoomTest, PagingComesToRestOnMultiplesOfTheBoundsWidth) {
    // Five pages of 100 points side by side.
    delegate->zoomed = nullptr;
    scroll->setContentSize(Size{500, 200});
    scroll->setPagingEnabled(true);
    struct Case {
        double start;
        double drag;
        double velocity;
        double rest;
    };
    // The offset at release is start - drag, so 100 and -40 give 140, which is nearer to 100 than
    // to 200. At 800 points a second the direction decides instead: 120 goes on to 200, and 80
    // goes back to 0. The furthest offset is 500 - 100 = 400.
    const Case cases[] = {
        {100, -40, 0, 100},     // less than half a page: back
        {100, -60, 0, 200},     // more than half: on
        {100, -20, -800, 200},  // a flick to the left turns the page
        {100, 20, 800, 0},      // and to the right back
        {400, -60, -800, 400},  // nothing past the last page
        {0, 30, 800, 0},        // nor before the first
    };
    for (const auto& c : cases) {
        scroll->setContentOffset(Point{c.start, 0});
        // Cleared after the start offset is set, so the journal holds just this drag's callbacks.
        delegate->heard.clear();
        scroll->beginDragging();
        scroll->dragBy(Point{c.drag, 0});
        scroll->endDragging(Point{c.velocity, 0});
        // Read before the main loop runs: the model already holds the resting offset while the
        // move towards it is still to be shown.
        EXPECT_EQ(scroll->contentOffset().x, c.rest) << c.start << " " << c.drag;
        runPast(ScrollView::AnimationDuration * 2);
        // Whether a case decelerates is taken from the callback itself; the check is that
        // didEndDecelerating follows exactly when it was announced.
        const bool moved = std::count(delegate->heard.begin(), delegate->heard.end(),
                                      "didEndDragging decelerate") == 1;
        EXPECT_EQ(delegate->heardLine("didEndDecelerating"), moved) << c.start << " " << c.drag;
    }
}

// The centre (150, 125) stays fixed, so 100x50 doubled becomes 200x100 with its origin at (50,
// 75). A point is scaled and then shifted by that origin: (10, 10) becomes (50 + 20, 75 + 20) =
// (70, 95), and converting back reverses it.
TEST(ViewTransformScale, ScalesAboutTheCentreAndConvertsBothWays) {
    auto parent = std::make_shared<View>(Rect{{0, 0}, {400, 400}});
    auto view = std::make_shared<View>(Rect{{100, 100}, {100, 50}});
    parent->addSubview(view);
    view->setTransformScale(2);
    EXPECT_EQ(view->frame(), (Rect{{50, 75}, {200, 100}}));
    EXPECT_EQ(view->bounds(), (Rect{{0, 0}, {100, 50}}));
    EXPECT_EQ(view->convertPointToView(Point{10, 10}, parent.get()), (Point{70, 95}));
    EXPECT_EQ(view->convertPointFromView(Point{70, 95}, parent.get()), (Point{10, 10}));
    EXPECT_EQ(view->convertRectToView(Rect{{0, 0}, {10, 10}}, parent.get()),
              (Rect{{50, 75}, {20, 20}}));
    // Zero, negative and NaN scales leave the previous value of 2, since the conversion back has
    // to divide by the scale.
    for (const double ignored : {0.0, -1.0, std::nan("")}) {
        view->setTransformScale(ignored);
        EXPECT_EQ(view->transformScale(), 2);
    }
    // The scale survives a new frame, so the bounds are derived from it: 300x100 divided by 2 is
    // 150x50.
    view->setFrame(Rect{{0, 0}, {300, 100}});
    EXPECT_EQ(view->bounds().size, (Size{150, 50})) << "a new frame is the scaled bounds";
}

}  // namespace
}  // namespace vellora::platform
