#pragma once

#include "platform/foundation/RegularExpression.h"

namespace vellora {

// One of the page's link handlers: a link whose text the pattern finds a match in goes
// to script; the viewer closes after it when shouldClose is set.
struct TDVLinkHandlerInfo {
    bool shouldClose = false;
    platform::RegularExpression regex;
};

}  // namespace vellora
