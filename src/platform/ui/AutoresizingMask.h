#pragma once

namespace vellora::platform {

// How a view follows a change of its superview's size. The flexible parts of an
// axis share the change in proportion to their current lengths; parts left rigid
// keep their length.
struct AutoresizingMask {
    static constexpr unsigned None = 0;
    static constexpr unsigned FlexibleLeftMargin = 1u << 0;
    static constexpr unsigned FlexibleWidth = 1u << 1;
    static constexpr unsigned FlexibleRightMargin = 1u << 2;
    static constexpr unsigned FlexibleTopMargin = 1u << 3;
    static constexpr unsigned FlexibleHeight = 1u << 4;
    static constexpr unsigned FlexibleBottomMargin = 1u << 5;
};

}  // namespace vellora::platform
