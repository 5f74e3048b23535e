#pragma once

namespace vellora::platform {

// What changed on a view, announced to its change observer after the model holds
// the new value. The observer reads the new value back from the view.
enum class ViewChange {
    Frame,   // frame (and so bounds size and centre)
    Bounds,  // bounds origin; for a scroll view this is the content offset
    Alpha,
    Hidden,
    BackgroundColor,
    Tag,
    Subviews,   // added, removed or reordered subviews
    Superview,  // the view moved to another superview or out of one
    AutoresizingMask,
    AutoresizesSubviews,
    UserInteractionEnabled,
    GestureRecognizers,
    Animations,   // an animation started, was replaced or ended (activeAnimations())
    ContentSize,  // scroll views from here on
    ContentInset,
    ZoomScale,
    ScrollBehavior,      // bounces, scrollEnabled, scrollsToTop, decelerationRate, zoom limits
    RootViewController,  // windows from here on
    WindowLevel,
    KeyWindow,
    FocusedControl,  // the control with the keyboard focus (focusedControl())
    Image,           // an image view's image in memory
    Content,         // what a control or label draws: state, title, text, image, segments
};

}  // namespace vellora::platform
