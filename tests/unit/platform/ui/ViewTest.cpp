/*
 * Checks view geometry, the subview tree, change notices, hit testing, safe areas and layout,
 * largely through tables of cases whose numbers can be worked out by hand. Tags serve as
 * identities: they become letters in the ordering tests and the expected answer in the hit tests.
 * Geometry and tree changes are visible as soon as the call returns, while layout waits for a
 * later turn of the main queue, so those tests drain it. The looped tables build fresh views for
 * each case, except the ordering table, whose steps build on one another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "UiTestSupport.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

using test::RecordingController;
using test::UiTest;

std::shared_ptr<View> viewAt(Rect frame, int tag = 0) {
    auto view = std::make_shared<View>(frame);
    view->setTag(tag);
    return view;
}

// Spells the subviews from back to front, with tag 0 as 'a' and tag 3 as 'd', so "adbc" has a at
// the back and c in front. Tags must stay within 0 to 25 to give letters.
std::string order(const View& parent) {
    std::string text;
    for (const auto& v : parent.subviews()) {
        text += static_cast<char>('a' + v->tag());
    }
    return text;
}

TEST(ViewAutoresizing, FlexiblePartsShareTheChangeInProportionToTheirLengths) {
    // Subview {20,10,20,40} in 100x100: margins 20|60 across, 10|50 down.
    // The superview grows to 200x150: +100 across, +50 down.
    using M = AutoresizingMask;
    struct Case {
        const char* name;
        unsigned mask;
        Rect expected;
    };
    // With both side margins flexible, the extra 100 is split 20:60, so the left margin gains 25
    // and x becomes 45. With everything flexible, the split across is 20:20:60, giving x 40 and
    // width 40, and the extra 50 down is split 10:40:50, giving y 15 and height 60. With no
    // flexible part across, the right margin takes the change, which is why "none" and "right
    // margin" agree.
    const Case cases[] = {
        {"none", M::None, {{20, 10}, {20, 40}}},
        {"width", M::FlexibleWidth, {{20, 10}, {120, 40}}},
        {"left margin", M::FlexibleLeftMargin, {{120, 10}, {20, 40}}},
        {"right margin", M::FlexibleRightMargin, {{20, 10}, {20, 40}}},
        {"both margins", M::FlexibleLeftMargin | M::FlexibleRightMargin, {{45, 10}, {20, 40}}},
        {"left margin and width", M::FlexibleLeftMargin | M::FlexibleWidth, {{70, 10}, {70, 40}}},
        {"width and right margin", M::FlexibleWidth | M::FlexibleRightMargin, {{20, 10}, {45, 40}}},
        {"height", M::FlexibleHeight, {{20, 10}, {20, 90}}},
        {"top margin", M::FlexibleTopMargin, {{20, 60}, {20, 40}}},
        {"bottom margin", M::FlexibleBottomMargin, {{20, 10}, {20, 40}}},
        {"top margin and height", M::FlexibleTopMargin | M::FlexibleHeight, {{20, 20}, {20, 80}}},
        {"everything",
         M::FlexibleLeftMargin | M::FlexibleWidth | M::FlexibleRightMargin | M::FlexibleTopMargin |
             M::FlexibleHeight | M::FlexibleBottomMargin,
         {{40, 15}, {40, 60}}},
    };
    for (const auto& c : cases) {
        auto parent = viewAt({{0, 0}, {100, 100}});
        auto child = viewAt({{20, 10}, {20, 40}});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The parent moves as well as grows. The child's frame is in the parent's coordinates, so
        // the move to {5,5} must not show up in it.
        parent->setFrame({{5, 5}, {200, 150}});
        EXPECT_EQ(child->frame(), c.expected) << c.name;
    }
}

TEST(ViewAutoresizing, FlexiblePartsOfNoLengthShareEvenlyAndShrinkingReverses) {
    auto parent = viewAt({{0, 0}, {100, 100}});
    auto centred = viewAt({{0, 0}, {100, 100}});
    centred->setAutoresizingMask(AutoresizingMask::FlexibleLeftMargin |
                                 AutoresizingMask::FlexibleRightMargin);
    auto filling = viewAt({{0, 0}, {100, 100}});
    filling->setAutoresizingMask(AutoresizingMask::FlexibleWidth |
                                 AutoresizingMask::FlexibleHeight);
    parent->addSubview(centred);
    parent->addSubview(filling);

    // Both margins of the centred view are 0, so there is no proportion to follow and the extra
    // 200 is halved: x becomes 100. The filling view has one flexible part across, which takes all
    // 200.
    parent->setFrame({{0, 0}, {300, 100}});
    EXPECT_EQ(centred->frame(), (Rect{{100, 0}, {100, 100}}));
    EXPECT_EQ(filling->frame(), (Rect{{0, 0}, {300, 100}}));
    // The margins are now 100 each and lose 100 each, which brings x back to exactly 0; growing
    // and shrinking leave no drift.
    parent->setFrame({{0, 0}, {100, 100}});
    EXPECT_EQ(centred->frame(), (Rect{{0, 0}, {100, 100}}));
    EXPECT_EQ(filling->frame(), (Rect{{0, 0}, {100, 100}}));
}

TEST(ViewAutoresizing, CascadesDownAndStopsWhereSubviewsAreNotResized) {
    auto top = viewAt({{0, 0}, {100, 100}});
    auto middle = viewAt({{0, 0}, {100, 100}});
    auto bottom = viewAt({{0, 0}, {100, 100}});
    const unsigned fill = AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight;
    middle->setAutoresizingMask(fill);
    bottom->setAutoresizingMask(fill);
    top->addSubview(middle);
    middle->addSubview(bottom);

    // Resizing through the bounds keeps the centre at {50,50}, so the top view's frame origin
    // moves to {25,20}. The new size passes through the middle view to the bottom one within this
    // call.
    top->setBounds({{0, 0}, {50, 60}});
    EXPECT_EQ(bottom->frame().size, (Size{50, 60}));
    EXPECT_EQ(top->center(), (Point{50, 50})) << "a bounds size change keeps the centre";

    // The flag governs a view's own subviews, not the view itself: the middle view still follows
    // the top one to 80x80, while the bottom one keeps 50x60.
    middle->setAutoresizesSubviews(false);
    top->setBounds({{0, 0}, {80, 80}});
    EXPECT_EQ(middle->frame().size, (Size{80, 80}));
    EXPECT_EQ(bottom->frame().size, (Size{50, 60}));
}

TEST(ViewSubviews, OrderOperationsKeepBackToFrontOrder) {
    auto parent = viewAt({});
    auto a = viewAt({}, 0);
    auto b = viewAt({}, 1);
    auto c = viewAt({}, 2);
    auto d = viewAt({}, 3);
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c);
    ASSERT_EQ(order(*parent), "abc");

    struct Step {
        const char* name;
        std::function<void()> run;
        const char* expected;
    };
    // The steps run in order on one parent, each starting from the previous result. A moved view
    // is taken out before its target place is found: to put c above d in "cadb", c leaves "adb", d
    // is then at index 1, and c goes in at 2 to give "adcb". An index taken before the removal
    // would land one place too far forward.
    const Step steps[] = {
        {"insert at index", [&] { parent->insertSubviewAtIndex(d, 1); }, "adbc"},
        {"bring to front", [&] { parent->bringSubviewToFront(a); }, "dbca"},
        {"send to back", [&] { parent->sendSubviewToBack(c); }, "cdba"},
        {"below a sibling further back", [&] { parent->insertSubviewBelowSubview(a, d); }, "cadb"},
        {"above a sibling further front", [&] { parent->insertSubviewAboveSubview(c, d); }, "adcb"},
        {"adding a subview again brings it to the front", [&] { parent->addSubview(d); }, "acbd"},
        {"an index past the end clamps", [&] { parent->insertSubviewAtIndex(b, 99); }, "acdb"},
        {"remove", [&] { d->removeFromSuperview(); }, "acb"},
    };
    for (const auto& step : steps) {
        step.run();
        EXPECT_EQ(order(*parent), step.expected) << step.name;
    }
    EXPECT_EQ(d->superview(), nullptr);
    EXPECT_EQ(a->superview(), parent);
}

TEST(ViewSubviews, AddingElsewhereMovesTheViewAndCyclesAreRefused) {
    vellora::test::LogCapture log;
    auto parent = viewAt({});
    auto other = viewAt({});
    auto a = viewAt({}, 0);
    auto b = viewAt({}, 1);
    parent->addSubview(a);
    parent->addSubview(b);

    other->addSubview(a);
    EXPECT_EQ(order(*parent), "b");
    EXPECT_EQ(a->superview(), other);

    // Accepting this would close a loop in the tree, and a walk up the superviews would never end.
    // The refusal leaves both views as they were.
    a->addSubview(other);  // other is a's superview
    a->addSubview(a);
    EXPECT_TRUE(a->subviews().empty());
    EXPECT_EQ(other->superview(), nullptr);
    EXPECT_TRUE(log.contains("View: a view cannot be added to itself or to its own subviews"));

    // The reference view has no superview, so there is no place to insert at. The view being
    // inserted also stays where it was, instead of being detached first.
    parent->insertSubviewBelowSubview(a, viewAt({}));  // not a sibling
    EXPECT_EQ(order(*parent), "b");
    EXPECT_EQ(a->superview(), other);
}

TEST(ViewChanges, EverySetterAnnouncesOnlyARealChange) {
    struct Case {
        const char* name;
        std::function<void(View&)> set;
        ViewChange expected;
    };
    // Each value differs from what the new 10x10 view starts with, so the first call is a real
    // change. The bounds case keeps the size and moves only the origin.
    const Case cases[] = {
        {"frame",
         [](View& v) {
             v.setFrame({{1, 2}, {3, 4}});
         },
         ViewChange::Frame},
        {"bounds origin",
         [](View& v) {
             v.setBounds({{0, 9}, {10, 10}});
         },
         ViewChange::Bounds},
        {"alpha", [](View& v) { v.setAlpha(0.5); }, ViewChange::Alpha},
        {"hidden", [](View& v) { v.setHidden(true); }, ViewChange::Hidden},
        {"colour", [](View& v) { v.setBackgroundColor(Color::black()); },
         ViewChange::BackgroundColor},
        {"tag", [](View& v) { v.setTag(7); }, ViewChange::Tag},
        {"interaction", [](View& v) { v.setUserInteractionEnabled(false); },
         ViewChange::UserInteractionEnabled},
        {"mask", [](View& v) { v.setAutoresizingMask(AutoresizingMask::FlexibleWidth); },
         ViewChange::AutoresizingMask},
        {"autoresizes", [](View& v) { v.setAutoresizesSubviews(false); },
         ViewChange::AutoresizesSubviews},
        {"subview", [](View& v) { v.addSubview(viewAt({})); }, ViewChange::Subviews},
    };
    for (const auto& c : cases) {
        auto view = viewAt({{0, 0}, {10, 10}});
        std::vector<ViewChange> heard;
        // The view is captured by reference, so the observer it stores does not hold a share in
        // the view and keep it alive.
        view->setChangeObserver([&](View& v, ViewChange change) {
            EXPECT_EQ(&v, view.get());
            heard.push_back(change);
        });
        c.set(*view);
        // The subview case builds a new view on each call, so repeating it would be a second real
        // change, not the same value again.
        if (c.expected != ViewChange::Subviews) {
            c.set(*view);  // the same value again
        }
        // Comparing the whole list catches a missing notice, a repeated one and an extra one of
        // another kind.
        EXPECT_EQ(heard, std::vector<ViewChange>{c.expected}) << c.name;
    }
}

TEST(ViewChanges, AlphaIsClampedAndNaNIgnored) {
    auto view = viewAt({});
    int heard = 0;
    view->setChangeObserver([&](View&, ViewChange) { ++heard; });
    view->setAlpha(1.5);
    EXPECT_EQ(heard, 0) << "1.5 clamps to the current 1";
    view->setAlpha(-2);
    EXPECT_EQ(view->alpha(), 0);
    // NaN is unequal to every number, itself included, so a simple test for a changed value would
    // let it through and announce it. It has to be turned away, leaving alpha at 0 and the count
    // at 1.
    view->setAlpha(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(heard, 1);
}

TEST(ViewHitTest, FindsTheDeepestVisibleInteractiveViewUnderThePoint) {
    // root 300x300: back {0,0,200,200} holding child {10,10,50,50}; front {100,100,200,200}.
    struct Case {
        const char* name;
        std::function<void(View& back, View& front, View& child)> setup;
        Point point;
        int expectedTag;  // -1: nothing
    };
    // Far edges are outside: {300,300} misses a root that spans 0 to 300. The alpha cut-off lies
    // somewhere between 0.005 and 0.02. In the last case the child spans 180 to 230 and does
    // contain 210, but its parent ends at 200, so the search never enters the parent and the root
    // answers. The front view is hidden there because it would otherwise take the point.
    const Case cases[] = {
        {"front wins where they overlap", {}, {150, 150}, 2},
        {"deepest view", {}, {20, 20}, 3},
        {"back view", {}, {5, 5}, 1},
        {"root itself", {}, {250, 50}, 0},
        {"outside everything", {}, {300, 300}, -1},
        {"hidden front", [](View&, View& f, View&) { f.setHidden(true); }, {150, 150}, 1},
        {"nearly transparent front",
         [](View&, View& f, View&) { f.setAlpha(0.005); },
         {150, 150},
         1},
        {"faint but visible front", [](View&, View& f, View&) { f.setAlpha(0.02); }, {150, 150}, 2},
        {"front ignores touches",
         [](View&, View& f, View&) { f.setUserInteractionEnabled(false); },
         {150, 150},
         1},
        {"a parent ignoring touches hides its children",
         [](View& b, View&, View&) { b.setUserInteractionEnabled(false); },
         {20, 20},
         0},
        {"a child outside its parent's bounds is not reached",
         [](View&, View& f, View& c) {
             f.setHidden(true);
             c.setFrame({{180, 180}, {50, 50}});
         },
         {210, 210},
         0},
    };
    for (const auto& c : cases) {
        auto root = viewAt({{0, 0}, {300, 300}}, 0);
        auto back = viewAt({{0, 0}, {200, 200}}, 1);
        auto front = viewAt({{100, 100}, {200, 200}}, 2);
        auto child = viewAt({{10, 10}, {50, 50}}, 3);
        root->addSubview(back);
        root->addSubview(front);
        back->addSubview(child);
        // Cases without a set-up hold an empty std::function, and calling one throws
        // std::bad_function_call.
        if (c.setup) {
            c.setup(*back, *front, *child);
        }
        const auto hit = root->hitTest(c.point);
        EXPECT_EQ(hit ? hit->tag() : -1, c.expectedTag) << c.name;
    }
}

TEST(ViewGeometry, ConvertsPointsAcrossSubtreesAndBoundsOrigins) {
    auto root = viewAt({{1000, 1000}, {400, 400}});
    auto a = viewAt({{10, 20}, {100, 100}});
    auto b = viewAt({{5, 5}, {10, 10}});
    auto c = viewAt({{100, 100}, {50, 50}});
    root->addSubview(a);
    a->addSubview(b);
    root->addSubview(c);

    // The point {1,1} in b is {6,6} in a and {16,26} in root; taking away c's origin {100,100}
    // leaves {-84,-74}.
    EXPECT_EQ(b->convertPointToView({1, 1}, c), (Point{-84, -74}));
    // A null view stands for the top of the tree. Root's own origin of {1000,1000} is not added,
    // so the result is in root's coordinates.
    EXPECT_EQ(b->convertPointToView({1, 1}, nullptr), (Point{16, 26}));
    EXPECT_EQ(b->convertPointFromView({-84, -74}, c), (Point{1, 1}));
    EXPECT_EQ(b->convertPointFromView({16, 26}, nullptr), (Point{1, 1}));

    a->setBounds({{0, 10}, {100, 100}});  // a's content scrolled up by 10
    // The bounds origin is subtracted on the way up: {6,6} in a becomes {6,-4}, then {16,16} in
    // root, and {-84,-84} in c.
    EXPECT_EQ(b->convertPointToView({1, 1}, c), (Point{-84, -84}));
    EXPECT_EQ(b->convertRectToView({{1, 1}, {2, 3}}, root.get()), (Rect{{16, 16}, {2, 3}}));
}

class ViewLayoutSafeArea : public UiTest {};

TEST_F(ViewLayoutSafeArea, SafeAreaInsetsAreWhatTheScreensSafeAreaLeavesOfTheView) {
    // Phone portrait: 47 points at the top and 34 at the bottom are unsafe.
    auto window = std::make_shared<Window>();
    auto full = viewAt(window->bounds());
    auto band = viewAt({{0, 20}, {390, 100}});
    auto middle = viewAt({{0, 300}, {390, 100}});
    window->addSubview(full);
    window->addSubview(band);
    window->addSubview(middle);
    EXPECT_EQ(full->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
    // The band starts at y = 20, so only 27 of the 47 unsafe points overlap it; it ends at 120,
    // far from the bottom strip.
    EXPECT_EQ(band->safeAreaInsets(), (EdgeInsets{27, 0, 0, 0}));
    EXPECT_EQ(middle->safeAreaInsets(), EdgeInsets{});
    // It has the same frame as the full view, but without a window it has no place on the screen
    // to compare with the safe area.
    EXPECT_EQ(viewAt(window->bounds())->safeAreaInsets(), EdgeInsets{}) << "not in a window";

    window->makeKeyAndVisible();
    // The mask makes the full view follow its window from portrait to landscape, so the insets
    // below are for the rotated frame.
    full->setAutoresizingMask(AutoresizingMask::FlexibleWidth | AutoresizingMask::FlexibleHeight);
    ASSERT_TRUE(Application::shared().simulateRotate(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(full->frame(), (Rect{{0, 0}, {844, 390}}));
    EXPECT_EQ(full->safeAreaInsets(), (EdgeInsets{0, 47, 21, 47}));
}

TEST(ViewTags, ViewWithTagSearchesDepthFirstFromTheBack) {
    auto root = viewAt({}, 0);
    auto back = viewAt({}, 1);
    auto deep = viewAt({}, 5);
    auto front = viewAt({}, 5);
    root->addSubview(back);
    back->addSubview(deep);
    root->addSubview(front);
    // The deep view wins although the front one is nearer the root: the back subtree is searched
    // to its end before the next sibling. A search level by level would return the front view.
    EXPECT_EQ(root->viewWithTag(5), deep);
    EXPECT_EQ(root->viewWithTag(0), root);
    EXPECT_EQ(root->viewWithTag(9), nullptr);
}

// Writes into the journal it is given by reference, so the journal must outlive the view. Sharing
// it with the controller shows where this call falls between willLayout and didLayout.
class LayoutCountingView : public View {
  public:
    explicit LayoutCountingView(std::vector<std::string>& journal) : journal_(journal) {}
    void layoutSubviews() override { journal_.push_back("view.layoutSubviews"); }

  private:
    std::vector<std::string>& journal_;
};

class ViewLayout : public UiTest {};

TEST_F(ViewLayout, ChangesAreLaidOutOnceInALaterTurnBetweenTheControllerCallbacks) {
    std::vector<std::string> journal;
    auto controller = std::make_shared<RecordingController>("vc", journal);
    controller->recordsLayout = true;
    auto view = std::make_shared<LayoutCountingView>(journal);
    controller->setView(view);
    // Attaching the view may itself leave layout pending, so that is run and discarded before the
    // changes under test.
    drainMainQueue();
    journal.clear();

    // Two changes that each call for layout follow one another here, yet the journal later shows a
    // single pass.
    view->setFrame({{0, 0}, {100, 100}});
    view->addSubview(viewAt({}));
    EXPECT_TRUE(journal.empty()) << "layout waits for a later turn";
    EXPECT_TRUE(view->needsLayout());
    drainMainQueue();
    EXPECT_EQ(journal,
              (std::vector<std::string>{"vc.willLayout", "view.layoutSubviews", "vc.didLayout"}));

    journal.clear();
    view->setFrame({{0, 0}, {50, 50}});
    // Runs the pending pass now, with the same three entries as a queued one. The pass queued by
    // the size change then finds nothing to do, so the count stays at 3.
    view->layoutIfNeeded();
    EXPECT_EQ(journal.size(), 3u);
    drainMainQueue();
    EXPECT_EQ(journal.size(), 3u) << "laid out already; the queued pass has nothing to do";

    journal.clear();
    // Only the size matters to layout: moving the view leaves its subviews where they are inside
    // it.
    view->setFrame({{10, 10}, {50, 50}});  // moved, same size
    drainMainQueue();
    EXPECT_TRUE(journal.empty());
}

class WindowCountingView : public View {
  public:
    int moves = 0;

  protected:
    void didMoveToWindow() override { ++moves; }
};

TEST_F(ViewLayout, DidMoveToWindowFollowsAnAncestorIntoAndOutOfAWindow) {
    auto window = std::make_shared<Window>();
    auto parent = viewAt({});
    auto leaf = std::make_shared<WindowCountingView>();
    parent->addSubview(leaf);
    // The parent is in no window yet, so joining it does not change the leaf's window and is not
    // reported.
    EXPECT_EQ(leaf->moves, 0);

    window->addSubview(parent);
    EXPECT_EQ(leaf->moves, 1);
    EXPECT_EQ(leaf->window(), window);
    auto sibling = viewAt({});
    window->addSubview(sibling);
    // The leaf changes parent but not window. Were the move handled as a removal and then an
    // addition, it would be told twice and the count would reach 3.
    sibling->addSubview(leaf);  // same window
    EXPECT_EQ(leaf->moves, 1);
    // The leaf is told although it was its parent that left, and leaving counts as a move just as
    // entering does.
    sibling->removeFromSuperview();
    EXPECT_EQ(leaf->moves, 2);
    EXPECT_EQ(leaf->window(), nullptr);
}

}  // namespace
}  // namespace vellora::platform
