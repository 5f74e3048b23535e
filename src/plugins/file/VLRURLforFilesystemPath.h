#pragma once

#include <optional>
#include <string>

#include "plugins/file/VLRFilesystemURL.h"

namespace vellora {

// Offered by a file system rooted in a real directory: the URL of a platform path.
class VLRURLforFilesystemPath {
  public:
    virtual ~VLRURLforFilesystemPath() = default;
    virtual std::optional<VLRFilesystemURL> URLforFilesystemPath(
        const std::string& absolutePath) const = 0;
};

}  // namespace vellora
