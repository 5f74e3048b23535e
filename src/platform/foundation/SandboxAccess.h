#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vellora::platform {

// What an application may touch of the machine. On a phone the operating system bounds
// it; here nothing does, so every plug-in and scheme handler asks this one rule: an
// application reads and writes inside its sandbox home, reads its bundle and its photo
// library, and nothing else. Every answer is decided on resolved paths (symbolic links
// followed, "." and ".." folded, device and inode for identity), never on how a path
// happens to be spelled.
class SandboxAccess {
  public:
    enum class Access { None, Read, ReadWrite };

    // home is readable and everything strictly below it writable; readOnly folders
    // (and everything below them) are readable only, also when they lie inside home.
    SandboxAccess(std::filesystem::path home, std::vector<std::filesystem::path> readOnly);

    // The running application's: its sandbox home, its bundle and photo library read-only.
    static SandboxAccess current();

    // Access to what the path names; a symbolic link counts as its target.
    Access accessTo(const std::filesystem::path& path) const;
    // Access to the directory entry itself, for creating, removing or renaming it: a
    // symbolic link in the last place counts as the link, not its target.
    Access accessToEntry(const std::filesystem::path& path) const;

    bool mayRead(const std::filesystem::path& path) const { return accessTo(path) != Access::None; }
    bool mayWrite(const std::filesystem::path& path) const {
        return accessTo(path) == Access::ReadWrite;
    }

    // The absolute path with every symbolic link followed (the last component's only when
    // followLast), "." and ".." folded and doubled "/" dropped; parts that do not exist
    // yet are taken as written. Nothing for a relative path, a NUL byte or a link loop.
    static std::optional<std::filesystem::path> resolve(const std::filesystem::path& path,
                                                        bool followLast = true);
    // Whether path, resolved, is folder, resolved, or lies below it (whole components).
    static bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder);
    // Whether both paths exist and name one item (device and inode, links followed).
    static bool isSameItem(const std::filesystem::path& a, const std::filesystem::path& b);
    // Whether the directory entry at path (its last link not followed) is the folder root.
    static bool isRoot(const std::filesystem::path& path, const std::filesystem::path& root);

  private:
    Access accessToResolved(const std::optional<std::filesystem::path>& resolved) const;

    std::optional<std::filesystem::path> home_;
    std::vector<std::filesystem::path> readOnly_;
};

}  // namespace vellora::platform
