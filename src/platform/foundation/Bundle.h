#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::platform {

// An application bundle: a folder of resources. The main bundle is the one the
// program runs; it is set once at start.
class Bundle {
  public:
    explicit Bundle(std::filesystem::path bundlePath);

    static Bundle& mainBundle();
    static void setMainBundlePath(std::filesystem::path bundlePath);

    const std::filesystem::path& bundlePath() const { return path_; }

    // The absolute path of the regular file "name.type" (or "name" for an empty
    // type) in the given sub-folder, or nothing when there is none.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view directory) const;

  private:
    std::filesystem::path path_;
};

}  // namespace vellora::platform
