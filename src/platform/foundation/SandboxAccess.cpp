/*
 * Decides whether a path may be read or written by turning it into a link-free absolute path and
 * comparing that, component by component, with the home and the read-only folders. The constructor
 * resolves those folders once and keeps the results, while a path asked about is resolved again at
 * every call. accessTo and accessToEntry differ only in whether a link in the last place is
 * followed; both end in accessToResolved, which holds the rule itself. The answer describes the
 * file system at the time of the call and does not hold the item open.
 */
#include "platform/foundation/SandboxAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/system/PhotoLibrary.h"

namespace vellora::platform {

namespace fs = std::filesystem;

namespace {

// As the kernel allows before it reports a loop.
constexpr int kMaxLinks = 40;

// Puts the components in front of what is still pending, in order. Empty ones are kept: "/a/"
// gives "", "a", "", and resolve relies on the last one to see that a trailing "/" was there.
void prependComponents(std::deque<std::string>& pending, std::string_view path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        parts.emplace_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

// The size hint may be 0, as for links under /proc, hence the minimum of 64 bytes.
std::optional<std::string> readLink(const std::string& path, std::size_t sizeHint) {
    std::string target(std::max<std::size_t>(sizeHint, 64) + 1, '\0');
    while (true) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            return std::nullopt;
        }
        // readlink cuts a long target silently and adds no terminator. A result that fills the
        // whole buffer may be cut, so it is read again with twice the room.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Compares whole components, so "/a/bc" does not start with "/a/b", while "/a/b" starts with
// itself. The prefix must have no trailing "/", which would count as an extra empty component;
// resolve never leaves one.
bool componentsStartWith(const fs::path& path, const fs::path& prefix) {
    return std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end()).first ==
           prefix.end();
}

}  // namespace

SandboxAccess::SandboxAccess(fs::path home, std::vector<fs::path> readOnly) : home_(resolve(home)) {
    for (const auto& folder : readOnly) {
        // A folder that does not resolve, such as a relative one, is left out of the list.
        if (auto resolved = resolve(folder)) {
            readOnly_.push_back(std::move(*resolved));
        }
    }
}

SandboxAccess SandboxAccess::current() {
    return SandboxAccess(Sandbox::current().home(),
                         {Bundle::mainBundle().bundlePath(), PhotoLibrary::defaultFolder()});
}

std::optional<fs::path> SandboxAccess::resolve(const fs::path& path, bool followLast) {
    const std::string& text = path.native();
    // A NUL would end the string early for lstat, so the path checked would differ from the path
    // compared.
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::deque<std::string> pending;
    prependComponents(pending, text);
    std::string result = "/";
    int links = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // result has its links already followed, so this is the parent of the real folder, as
            // the kernel sees it. With /a/link pointing to /x/y, "/a/link/../z" gives "/x/z", not
            // "/a/z". The parent of "/" is "/".
            result = fs::path(result).parent_path().string();
            continue;
        }
        std::string candidate = result;
        if (candidate != "/") {
            candidate += '/';
        }
        candidate += part;
        struct stat info {};
        // A trailing "/" leaves an empty component behind, so "link/" is followed as the
        // kernel does.
        const bool last = pending.empty();
        // When lstat fails, for instance because the component does not exist, the name is kept as
        // written, so a file about to be created can be checked too.
        if ((followLast || !last) && ::lstat(candidate.c_str(), &info) == 0 &&
            S_ISLNK(info.st_mode)) {
            // Counts links over the whole path, not per component: 40 are followed and the next
            // one gives nothing.
            if (++links > kMaxLinks) {
                return std::nullopt;
            }
            const auto target = readLink(candidate, static_cast<std::size_t>(info.st_size));
            if (!target || target->empty()) {
                return std::nullopt;
            }
            // A relative target continues from result, which still names the folder holding the
            // link. For /a/link pointing to "../b", result is "/a", ".." makes it "/" and "b"
            // makes it "/b".
            if (target->front() == '/') {
                result.assign(1, '/');
            }
            prependComponents(pending, *target);
            continue;
        }
        result = std::move(candidate);
    }
    return fs::path(result);
}

bool SandboxAccess::isInside(const fs::path& path, const fs::path& folder) {
    const auto resolvedPath = resolve(path);
    const auto resolvedFolder = resolve(folder);
    return resolvedPath && resolvedFolder && componentsStartWith(*resolvedPath, *resolvedFolder);
}

// Inode numbers are unique only within one device, so both numbers must agree.
bool SandboxAccess::isSameItem(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A link that points to root is not root itself, so removing that link is a different matter from
// removing the folder. Written with a trailing "/", the link is followed and does count.
bool SandboxAccess::isRoot(const fs::path& path, const fs::path& root) {
    const auto entry = resolve(path, false);
    const auto resolvedRoot = resolve(root);
    if (!entry || !resolvedRoot) {
        return false;
    }
    if (*entry == *resolvedRoot) {
        return true;
    }
    // The same folder reached another way (a bind mount, a hard-linked name).
    struct stat item {};
    struct stat rootInfo {};
    // lstat looks at the entry itself, so a link in the last place is compared by its own inode
    // and not by its target's.
    return ::lstat(entry->c_str(), &item) == 0 && ::stat(resolvedRoot->c_str(), &rootInfo) == 0 &&
           item.st_dev == rootInfo.st_dev && item.st_ino == rootInfo.st_ino;
}

SandboxAccess::Access SandboxAccess::accessTo(const fs::path& path) const {
    return accessToResolved(resolve(path));
}

SandboxAccess::Access SandboxAccess::accessToEntry(const fs::path& path) const {
    return accessToResolved(resolve(path, false));
}

SandboxAccess::Access SandboxAccess::accessToResolved(
    const std::optional<fs::path>& resolved) const {
    if (!resolved) {
        return Access::None;
    }
    // Checked before the home, so a read-only folder inside the home does not become writable
    // through the home rule.
    for (const auto& folder : readOnly_) {
        if (componentsStartWith(*resolved, folder)) {
            return Access::Read;
        }
    }
    // An unresolved home grants nothing. With the home at /h, "/h" gives Read, "/h/x" gives
    // ReadWrite and "/hx" gives None.
    if (!home_ || !componentsStartWith(*resolved, *home_)) {
        return Access::None;
    }
    // The home itself may be read and listed, never removed, renamed or replaced.
    return *resolved == *home_ ? Access::Read : Access::ReadWrite;
}

}  // namespace vellora::platform
