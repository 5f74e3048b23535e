#pragma once

#include <string>

namespace vellora::platform {

// A new random (version 4) UUID in its upper-case text form,
// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
std::string newUUIDString();

}  // namespace vellora::platform
