#pragma once

#include <filesystem>
#include <string>

namespace vellora::platform {

// The "do not back up" mark of a file or folder: an extended attribute on the item
// itself, so it survives restarts and travels with the item when it is renamed.
// Backup tools of the simulated device skip marked items.
class BackupExclusion {
  public:
    // The attribute's name; its value is "1" while the item is excluded.
    static constexpr const char* kAttributeName = "user.vellora.excluded-from-backup";

    // Sets or clears the mark. On failure returns false and, when given, fills
    // error with a one-line description (the item missing, no attribute support...).
    static bool setExcluded(const std::filesystem::path& path, bool excluded, std::string* error);
    // Whether the item carries the mark; false for a missing item.
    static bool isExcluded(const std::filesystem::path& path);
};

}  // namespace vellora::platform
