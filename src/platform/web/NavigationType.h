#pragma once

namespace vellora::platform {

// What started a navigation, with the numbers callers compare against.
enum class NavigationType : int {
    LinkActivated = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = -1,
};

}  // namespace vellora::platform
