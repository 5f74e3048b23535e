/*
 * Keeps the mark in the file system through the Linux extended attribute calls and caches nothing.
 * These calls follow symbolic links, so the mark belongs to the link's target.
 */
#include "platform/foundation/BackupExclusion.h"

#include <fmt/format.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vellora::platform {

namespace {

constexpr char kExcludedValue[] = "1";

void describe(std::string* error, const std::filesystem::path& path, int code) {
    if (error != nullptr) {
        *error = fmt::format("{}: {}", path.string(), std::strerror(code));
    }
}

}  // namespace

bool BackupExclusion::setExcluded(const std::filesystem::path& path, bool excluded,
                                  std::string* error) {
    if (excluded) {
        // Flags of 0 create the attribute or replace it, so marking twice succeeds. The size
        // leaves out the terminating zero: one byte is stored.
        if (::setxattr(path.c_str(), kAttributeName, kExcludedValue, sizeof kExcludedValue - 1,
                       0) != 0) {
            describe(error, path, errno);
            return false;
        }
        return true;
    }
    if (::removexattr(path.c_str(), kAttributeName) != 0) {
        // Saved first, because access() may overwrite errno.
        const int code = errno;
        // Not marked is what was asked for; the item itself must still exist.
        if (code == ENODATA && ::access(path.c_str(), F_OK) == 0) {
            return true;
        }
        describe(error, path, code);
        return false;
    }
    return true;
}

bool BackupExclusion::isExcluded(const std::filesystem::path& path) {
    std::array<char, 8> value{};
    const ssize_t length = ::getxattr(path.c_str(), kAttributeName, value.data(), value.size());
    // A failed call gives -1, which never matches, so a missing item or mark reads as not
    // excluded.
    return length == sizeof kExcludedValue - 1 &&
           std::memcmp(value.data(), kExcludedValue, sizeof kExcludedValue - 1) == 0;
}

}  // namespace vellora::platform
