/*
 * Checks layout values against hand-worked numbers: hit testing, edges, insets and set operations
 * on Rect, lookup of device profiles, and the bounds a Screen derives from its profile and
 * orientation. The Rect and DeviceProfile cases build their own values and share nothing. The
 * Screen case changes the one object behind Screen::main(), so it resets it both before and after
 * use.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Screen.h"

namespace vellora::platform {
namespace {

TEST(Rect, ContainsIsClosedOnTheNearEdgesAndOpenOnTheFarEdges) {
    // Two views side by side must never both claim a point on their shared edge.
    const Rect rect{{10, 20}, {30, 40}};
    struct Case {
        Point point;
        bool inside;
    };
    const Case cases[] = {
        {{10, 20}, true},                           // top-left corner
        {{39.99, 59.99}, true}, {{40, 30}, false},  // right edge belongs to the neighbour
        {{20, 60}, false},                          // bottom edge too
        {{9.99, 30}, false},    {{20, 19.99}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rect.contains(c.point), c.inside) << c.point.x << "," << c.point.y;
    }
    // With width 0 the near and far edges are both x = 0, so no x can lie between them.
    EXPECT_FALSE((Rect{{0, 0}, {0, 10}}).contains({0, 0})) << "an empty rect holds nothing";
}

TEST(Rect, EdgesAndInsets) {
    const Rect rect{{10, 20}, {30, 40}};
    EXPECT_EQ(rect.minX(), 10);
    EXPECT_EQ(rect.maxX(), 40);
    EXPECT_EQ(rect.midY(), 40);
    EXPECT_EQ(rect.maxY(), 60);
    // Insets run top, left, bottom, right: x 10 + 2, y 20 + 1, width 30 - 2 - 4, height 40 - 1 -
    // 3.
    EXPECT_EQ(rect.insetBy({1, 2, 3, 4}), (Rect{{12, 21}, {24, 36}}));
    EXPECT_NE(rect, (Rect{{10, 20}, {30, 41}}));
}

TEST(Rect, IntersectionUnionAndContainment) {
    const Rect a{{0, 0}, {20, 10}};
    const Rect b{{10, 5}, {20, 10}};
    // The overlap runs from the larger near edge to the smaller far edge: x 10 to 20, y 5 to 10.
    EXPECT_EQ(a.intersection(b), (Rect{{10, 5}, {10, 5}}));
    EXPECT_TRUE(a.intersects(b));
    // Rects that only touch, or do not meet, share nothing.
    EXPECT_TRUE(a.intersection(Rect{{20, 0}, {5, 5}}).isEmpty());
    EXPECT_FALSE(a.intersects(Rect{{50, 50}, {5, 5}}));
    EXPECT_EQ(a.united(b), (Rect{{0, 0}, {30, 15}}));
    // Were the empty rect counted, the union would stretch out to 99.
    EXPECT_EQ(a.united(Rect{{99, 99}, {0, 0}}), a) << "an empty rect adds nothing";
    EXPECT_EQ(Rect{}.united(b), b);
    EXPECT_TRUE(a.united(b).covers(b));
    EXPECT_FALSE(a.covers(b));
}

TEST(DeviceProfile, NamedFindsEachProfileInAnyLetterCase) {
    EXPECT_EQ(DeviceProfile::named("phone"), DeviceProfile::phone());
    EXPECT_EQ(DeviceProfile::named("Tablet"), DeviceProfile::tablet());
    EXPECT_EQ(DeviceProfile::named("DESKTOP"), DeviceProfile::desktop());
    EXPECT_EQ(DeviceProfile::named("watch"), std::nullopt);
    EXPECT_EQ(DeviceProfile::named(""), std::nullopt);
    // The whole name has to match; a known name with a letter added finds nothing.
    EXPECT_EQ(DeviceProfile::named("phones"), std::nullopt);
}

TEST(DeviceProfile, ProfilesDifferInIdiomAndScreen) {
    const auto phone = DeviceProfile::phone();
    EXPECT_EQ(phone.model, "Phone");
    EXPECT_EQ(phone.idiom, UserInterfaceIdiom::Phone);
    EXPECT_EQ(phone.screenSize, (Size{390, 844}));
    EXPECT_EQ(phone.scale, 3);
    EXPECT_EQ(phone.safeAreaInsets, (EdgeInsets{47, 0, 34, 0}));
    EXPECT_EQ(DeviceProfile::tablet().idiom, UserInterfaceIdiom::Pad);
    EXPECT_EQ(DeviceProfile::desktop().statusBarHeight, 0);
}

TEST(Screen, LandscapeSwapsWidthAndHeight) {
    auto& screen = Screen::main();
    screen.reset();
    screen.setProfile(DeviceProfile::tablet());
    EXPECT_EQ(screen.bounds(), (Rect{{0, 0}, {820, 1180}}));
    EXPECT_EQ(screen.scale(), 2);
    screen.setInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(screen.bounds(), (Rect{{0, 0}, {1180, 820}}));
    // Upside down is still portrait, so the sides swap back to 820 by 1180.
    screen.setInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown);
    EXPECT_EQ(screen.bounds(), (Rect{{0, 0}, {820, 1180}}));
    screen.reset();
    EXPECT_EQ(screen.profile(), DeviceProfile::phone());
}

}  // namespace
}  // namespace vellora::platform
