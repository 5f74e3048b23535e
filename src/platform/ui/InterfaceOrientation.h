#pragma once

namespace vellora::platform {

// Numbered as the application's information list and the orientation masks count them.
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

// A set of orientations: bit (1 << orientation) for each member.
struct InterfaceOrientationMask {
    static constexpr unsigned of(InterfaceOrientation o) { return 1u << static_cast<unsigned>(o); }

    static constexpr unsigned Portrait = 1u << 1;
    static constexpr unsigned PortraitUpsideDown = 1u << 2;
    static constexpr unsigned LandscapeRight = 1u << 3;
    static constexpr unsigned LandscapeLeft = 1u << 4;
    static constexpr unsigned Landscape = LandscapeLeft | LandscapeRight;
    static constexpr unsigned All = Portrait | PortraitUpsideDown | Landscape;
    static constexpr unsigned AllButUpsideDown = Portrait | Landscape;
};

constexpr bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

}  // namespace vellora::platform
