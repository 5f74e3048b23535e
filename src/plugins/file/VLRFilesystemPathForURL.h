#pragma once

#include <optional>
#include <string>

#include "plugins/file/VLRFilesystemURL.h"

namespace vellora {

// Offered by a file system whose items have platform paths.
class VLRFilesystemPathForURL {
  public:
    virtual ~VLRFilesystemPathForURL() = default;
    virtual std::optional<std::string> filesystemPathForURL(const VLRFilesystemURL& url) const = 0;
};

}  // namespace vellora
