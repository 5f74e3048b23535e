/*
 * Implements one named file system over a folder of the device: script's full paths are mapped
 * onto platform paths below fsRoot_ and handled there with POSIX calls and std::filesystem. An
 * operation first turns its URL into a path through checkedPath, which resolves ".." by text and
 * asks the sandbox rule, and touches the disk only when that check is ok. Failures travel as
 * errno, are translated to Foundation codes or straight to file error codes, and leave as plug-in
 * results; successes mostly answer with an entry built by makeEntryForPath. Only the name and the
 * URL transformer change after construction, and a mutex guards both. The helpers at the top know
 * nothing of URLs or access rules, so their callers have to check first.
 */
#include "plugins/file/VLRLocalFilesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunGuarded.h"
#include "platform/foundation/BackupExclusion.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MimeTypes.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Utf8.h"
#include "plugins/file/VLRFileMetadata.h"

namespace vellora {

namespace fs = std::filesystem;
using platform::Log;
using platform::SandboxAccess;

namespace {

// Foundation's file error codes that this file system distinguishes.
constexpr int kNoSuchFile = 4;
// A missing item has one number for reading and another for the rest, so code that tests for it
// has to know which direction it passed to foundationErrorCode.
constexpr int kReadUnknown = 256;
constexpr int kReadNoSuchFile = 260;
constexpr int kReadTooLarge = 263;
constexpr int kWriteUnknown = 512;
constexpr int kWriteNoPermission = 513;
constexpr int kWriteOutOfSpace = 640;

// The code is the integer message of the result: NotFound reaches script as 1. Most failures use
// the status IOError through ioError; the few that pass Error call this directly.
VLRPluginResult fileError(VLRCommandStatus status, VLRFileErrorCode code) {
    return VLRPluginResult::resultWithStatusMessageAsInt(status, toInt(code));
}

VLRPluginResult ioError(VLRFileErrorCode code) {
    return fileError(VLRCommandStatus::IOError, code);
}

VLRPluginResult okEntry(const VLRFileEntry& entry) {
    return VLRPluginResult::resultWithStatusMessageAsDictionary(VLRCommandStatus::OK,
                                                                entry.dictionary());
}

// The default value stands for "nothing there". As isDirectory is then false too, a caller that
// tests only isDirectory treats a missing item as not a directory.
struct Kind {
    bool exists = false;
    bool isDirectory = false;
};

// Follows symbolic links, as the kind of an item is the kind of what it points to.
Kind kindAt(const std::string& path) {
    struct stat info {};
    // Any failure of stat counts as missing, so a symbolic link whose target is gone, or a path
    // that may not be searched, is reported as not existing.
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    return {true, S_ISDIR(info.st_mode)};
}

// A directory that cannot be read counts as not empty, which keeps a plain remove or a replacing
// move away from contents nobody could look at. Callers make sure first that the path is a
// directory, since is_empty also accepts files.
bool isEmptyDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_empty(path, ec) && !ec;
}

// The test for a trailing "/" matters for the root: "/" and "a" give "/a", not "//a", while
// "/docs" and "a" give "/docs/a".
std::string joinPath(const std::string& directory, std::string_view name) {
    if (!directory.empty() && directory.back() == '/') {
        return directory + std::string(name);
    }
    return directory + "/" + std::string(name);
}

std::string describe(const std::string& path, int errorNumber) {
    return path + ": " + std::strerror(errorNumber);
}

// The text after the last "/", trailing "/" ignored; "/" for a path of only "/".
std::string lastComponent(std::string_view path) {
    // "/docs/a/" gives "a", "///" gives "/", and an empty path stays empty.
    if (path.empty()) {
        return {};
    }
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return "/";
    }
    const std::string_view trimmed = path.substr(0, end + 1);
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

// Percent-encodes what may not stand in a URL, keeping every delimiter, "#" included.
std::string encodeForURL(std::string_view text) {
    std::string result;
    std::size_t begin = 0;
    while (true) {
        const std::size_t hash = text.find('#', begin);
        // The text is encoded in stretches between the "#" signs, and each "#" is put back as it
        // was: "a b#c" is encoded as "a b" and "c" with a bare "#" between them.
        result += platform::URL::stringByAddingPercentEncoding(
            text.substr(begin,
                        hash == std::string_view::npos ? std::string_view::npos : hash - begin),
            platform::URLCharacterSet::Query);
        if (hash == std::string_view::npos) {
            return result;
        }
        result += '#';
        begin = hash + 1;
    }
}

// "/a/./b" as "/a/b": one spelling for the system calls of each item.
std::string withoutDotComponents(std::string_view path) {
    std::string result;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        // find gives npos for the last part, and min turns that into the end of the text. Then
        // begin becomes size + 1 and the loop ends; the "<=" above is what lets an empty last part
        // through, so a trailing "/" survives.
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view part = path.substr(begin, end - begin);
        if (part != ".") {
            // The test on begin restores the leading "/": in "/a/./b" the first part is empty and
            // leaves result empty, yet "a" still has to get its slash. The path "/." comes out
            // empty, which appended to a root names the root itself.
            if (!result.empty() || begin > 0) {
                result += '/';
            }
            result += part;
        }
        begin = end + 1;
    }
    return result;
}

// Removes the item with everything below it; std::filesystem reports no error for a
// missing item, which callers must hear about.
std::error_code removeItem(const std::string& path) {
    std::error_code ec;
    // remove_all does not follow symbolic links: a link is deleted itself and what it points to
    // stays. It returns the number of items deleted, so 0 without an error means that nothing was
    // there.
    const auto removed = fs::remove_all(path, ec);
    if (!ec && removed == 0) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return ec;
}

std::error_code copyItem(const std::string& from, const std::string& to) {
    std::error_code ec;
    // Links inside the tree are copied as links, so a copy does not pull in what they point to. No
    // overwrite option is given: an existing file at the target is an error rather than being
    // replaced.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return ec;
}

// rename replaces a file or an empty directory at the target in one step, so the
// target is never gone while the source is still where it was.
std::error_code moveItem(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
        // Another device: copy beside the target, then replace it the same way.
        const std::string staging = to + ".vlrmove";
        ec = copyItem(from, staging);
        if (!ec) {
            fs::rename(staging, to, ec);
        }
        // Whether the copy stopped halfway or the rename was refused, the partial copy is cleared
        // away and the first error is the one reported. The source has not been touched up to
        // here.
        if (ec) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            return ec;
        }
        // The source is deleted last, once the complete copy stands under its final name; in any
        // other order a failure could cost the only copy.
        ec = removeItem(from);
    }
    return ec;
}

// Used by truncating and writing, where a file grown past the size limit (EFBIG) is answered as
// QuotaExceeded like a full disk. The copy and move path goes through foundationErrorCode instead,
// which sorts EFBIG differently.
bool isNoSpace(int errorNumber) {
    return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG;
}

// Writes all bytes at the file's current offset; the error number of the first failure.
int writeAll(int fd, std::span<const std::uint8_t> data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno and would repeat forever; it is reported as EIO. A
        // short but positive count is no failure: the loop goes on with the remaining bytes.
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes through a temporary file beside the target, so a reader never sees half.
bool writeAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string temporary = path + ".vlrtmp-XXXXXX";
    // mkstemp overwrites the X characters in place, so from here on temporary holds the real name
    // of the new file. It lies in the directory of the target, which lets the later rename replace
    // the target in one step.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file for its owner alone, so the mode is widened before the rename gives
    // it its final name. The rename comes last and is reached only when all bytes were written and
    // the file closed without error.
    const bool ok = written == bytes.size() && ::fchmod(fd, 0644) == 0 && ::close(fd) == 0 &&
                    ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

// A name from script that would place the item elsewhere than directly inside the
// destination directory.
bool isUnsafeName(std::string_view name) {
    // The length 3 is needed because the literal contains a NUL, at which an ordinary string
    // conversion would stop. A "/" would lead into another directory, and "." or ".." would name
    // the directory itself or its parent.
    return name.empty() || name == "." || name == ".." ||
           name.find_first_of(std::string_view("/:\0", 3)) != std::string_view::npos ||
           !platform::isValidUtf8(name);
}

// The bytes from start to end (end < 0: to the end) of a file of size bytes, as an
// offset and a length inside the file; any 64-bit values, without overflow.
std::pair<std::uint64_t, std::uint64_t> clampedRange(std::int64_t start, std::int64_t end,
                                                     std::uint64_t size) {
    // With a size of 10, start 4 and end 8 give offset 4 and length 4; start 4 and end -1 give
    // length 6; start -5 and end 3 give offset 0 and length 3; start 12 gives offset 10 and length
    // 0. As from never exceeds size, the subtraction below cannot wrap.
    const std::uint64_t from = start > 0 ? std::min(static_cast<std::uint64_t>(start), size) : 0;
    std::uint64_t length = size - from;
    if (end >= 0) {
        // An end below the start reads nothing.
        const std::uint64_t last = std::min(static_cast<std::uint64_t>(end), size);
        const std::uint64_t first = start > 0 ? static_cast<std::uint64_t>(start) : 0;
        length = last > first ? std::min(last - first, length) : 0;
    }
    return {from, length};
}

}  // namespace

VLRLocalFilesystem::VLRLocalFilesystem(std::string name, std::string root, bool readOnly,
                                       std::optional<SandboxAccess> access)
    : name_(std::move(name)),
      fsRoot_(std::move(root)),
      readOnly_(readOnly),
      access_(std::move(access)) {
    // Without a trailing "/" the root can be put directly before a full path that begins with one,
    // and compared as a prefix in fullPathForFileSystemPath. "/docs//" becomes "/docs"; a root of
    // just "/" is kept.
    while (fsRoot_.size() > 1 && fsRoot_.back() == '/') {
        fsRoot_.pop_back();
    }
}

// A rule given at construction stays fixed. Without one the current rule is asked for anew at each
// check, so its result is not to be cached elsewhere.
SandboxAccess VLRLocalFilesystem::access() const {
    return access_ ? *access_ : SandboxAccess::current();
}

// The gate for platform paths. The order of the tests decides which error script sees: unusable
// text first (Encoding), then no access at all (Security), then access that does not allow changes
// (NoModificationAllowed). The path is filled in only on success, so callers use it only after
// testing ok.
VLRLocalFilesystem::Checked VLRLocalFilesystem::checkedPlatformPath(std::string path,
                                                                    Use use) const {
    Checked result;
    // The system call would see only the text before a NUL: another file.
    if (path.find('\0') != std::string::npos || !platform::isValidUtf8(path)) {
        result.error = VLRFileErrorCode::Encoding;
        return result;
    }
    const SandboxAccess rule = access();
    // Use::Entry is for creating, removing or moving an item, where the directory's listing
    // changes; it asks a different question of the rule than reading or writing the item's content
    // does.
    const auto allowed = use == Use::Entry ? rule.accessToEntry(path) : rule.accessTo(path);
    if (allowed == SandboxAccess::Access::None) {
        result.error = VLRFileErrorCode::Security;
        return result;
    }
    // Reading needs only some access. Write and Entry also need a file system that is not
    // read-only and a rule that grants ReadWrite; either one missing is enough to refuse.
    if (use != Use::Read && (readOnly_ || allowed != SandboxAccess::Access::ReadWrite)) {
        result.error = VLRFileErrorCode::NoModificationAllowed;
        return result;
    }
    result.path = std::move(path);
    result.ok = true;
    return result;
}

VLRLocalFilesystem::Checked VLRLocalFilesystem::checkedPath(const VLRFilesystemURL& url,
                                                            Use use) const {
    const auto fullPath = url.fullPathWithoutQuery();
    if (!fullPath) {
        return {};
    }
    // This has to look at the raw path. In "x\0y/../z" the part with the NUL is cancelled by the
    // ".." during normalizing, and the later test in checkedPlatformPath would no longer see it.
    if (fullPath->find('\0') != std::string::npos) {
        Checked refused;
        refused.error = VLRFileErrorCode::Encoding;
        return refused;
    }
    // The dereference holds because filesystemPathForURL gives nothing only when the URL has no
    // path, which was ruled out above.
    return checkedPlatformPath(*filesystemPathForURL(url), use);
}

std::string VLRLocalFilesystem::name() const {
    const std::lock_guard lock(mutex_);
    return name_;
}

void VLRLocalFilesystem::setName(std::string name) {
    const std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

// Hands out a copy made under the lock. nativeURLForPath calls that copy after the lock is
// released, so a transformer that calls back into this object does not deadlock.
VLRUrlTransformer VLRLocalFilesystem::urlTransformer() const {
    const std::lock_guard lock(mutex_);
    return urlTransformer_;
}

void VLRLocalFilesystem::setUrlTransformer(VLRUrlTransformer transformer) {
    const std::lock_guard lock(mutex_);
    urlTransformer_ = std::move(transformer);
}

// ---- path mapping ----

std::string VLRLocalFilesystem::stripQueryParametersFromPath(std::string_view path) {
    // "/a.txt?x=1" gives "/a.txt". Without a "?" find returns npos and substr keeps the whole
    // text.
    return std::string(path.substr(0, path.find('?')));
}

std::string VLRLocalFilesystem::filesystemPathForFullPath(std::string_view fullPath) const {
    // Resolving ".." here keeps URLs such as ".../persistent/../../etc" inside fsRoot.
    std::string path = fsRoot_ + normalizePath(stripQueryParametersFromPath(fullPath));
    // The full path "/" below "/docs" gives "/docs/", which is cut to "/docs". The size test keeps
    // a lone "/" from becoming empty.
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::optional<std::string> VLRLocalFilesystem::filesystemPathForURL(
    const VLRFilesystemURL& url) const {
    // The URL's own query is not part of the name; a "?" written "%3F" is.
    const auto fullPath = url.fullPathWithoutQuery();
    if (!fullPath) {
        return std::nullopt;
    }
    // The ".." parts are resolved before the root is put in front: "/a/../../etc" becomes "/etc"
    // and so names "/docs/etc" below the root "/docs". Joining first would let the same text climb
    // out of the root.
    std::string path = fsRoot_ + withoutDotComponents(normalizePath(*fullPath));
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The reverse of filesystemPathForURL. With the root "/docs", "/docs/a" gives "/a", "/docs" gives
// an empty path, and "/docs-old/a" gives nothing.
std::optional<std::string> VLRLocalFilesystem::fullPathForFileSystemPath(
    std::string_view absolutePath) const {
    if (!absolutePath.starts_with(fsRoot_)) {
        return std::nullopt;
    }
    // Cutting the root's single character off "/a" would leave "a", which the sibling test below
    // would reject. Paths built from this root can also start with "//", and skipping all leading
    // slashes turns "//a/x" into "/a/x".
    if (fsRoot_ == "/") {
        // Every full path begins with one "/", also below the root "/".
        const std::size_t first = absolutePath.find_first_not_of('/');
        std::string path(1, '/');
        if (first != std::string_view::npos) {
            path += absolutePath.substr(first);
        }
        return path;
    }
    std::string rest(absolutePath.substr(fsRoot_.size()));
    // "/root-sibling/x" shares the root's text but lies outside it.
    if (!rest.empty() && rest.front() != '/') {
        return std::nullopt;
    }
    return rest;
}

std::optional<VLRFilesystemURL> VLRLocalFilesystem::URLforFullPath(
    const std::optional<std::string>& fullPath) const {
    if (!fullPath) {
        return std::nullopt;
    }
    const std::string encoded = encodeForURL(*fullPath);
    // "a.txt" and "/a.txt" lead to the same URL, and the empty full path of the root gets its "/"
    // here.
    const std::string separator = fullPath->starts_with('/') ? "" : "/";
    return VLRFilesystemURL("vlrfile://localhost/" + name() + separator + encoded);
}

std::optional<VLRFilesystemURL> VLRLocalFilesystem::URLforFilesystemPath(
    const std::string& absolutePath) const {
    // A path outside the root has no full path, and that absence passes straight through as no
    // URL.
    return URLforFullPath(fullPathForFileSystemPath(absolutePath));
}

// Works on the text alone and looks up no links. "/a/b/../c/" becomes "/a/c" and "a//b" becomes
// "a/b"; a leading "/" is kept, a trailing one is lost, and "/" stays "/". Parts that are "." are
// left in place, which is why filesystemPathForURL runs withoutDotComponents afterwards.
std::string VLRLocalFilesystem::normalizePath(std::string_view path) {
    const bool absolute = path.starts_with('/');
    if (absolute) {
        path.remove_prefix(1);
    }
    // The views point into the caller's text and own nothing. That holds because they are joined
    // into a new string before the return.
    std::vector<std::string_view> components;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        components.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    std::vector<std::string_view> kept;
    for (const auto component : components) {
        if (component.empty()) {
            continue;  // "a//b" and a trailing "/" name the same as "a/b"
        }
        if (component == "..") {
            // A ".." with nothing left to cancel is dropped: "/../../etc" becomes "/etc". This is
            // what confines a path to the root it is later appended to.
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else {
            kept.push_back(component);
        }
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            result += '/';
        }
        result += kept[i];
    }
    return result;
}

// Booleans count as numbers, so script may send true or 1 for a flag. A true result also promises
// callers that the key is present, which they rely on when they read the value without a further
// test.
bool VLRLocalFilesystem::valueForKeyIsNumber(const Json& dictionary, std::string_view key) {
    if (!dictionary.is_object()) {
        return false;
    }
    const auto it = dictionary.find(key);
    return it != dictionary.end() && (it->is_number() || it->is_boolean());
}

bool VLRLocalFilesystem::canCopyMoveSrc(std::string_view source, std::string_view destination) {
    if (destination.find(source) == std::string_view::npos) {
        return true;
    }
    const std::size_t length = source.size();
    const std::size_t destinationLength = destination.size();
    const std::size_t first = length > 0 ? length - 1 : 0;
    // For the source "/docs/a" and the destination "/docs/a/b" the search starts at index 6 and
    // meets the "/" at 7, so the copy would go below its own source. For "/docs/ab" it meets none.
    // The final character is not looked at, so a mere trailing "/" does not count, and two equal
    // paths pass; copyFileToURL catches those separately.
    for (std::size_t i = first; i + 1 < destinationLength; ++i) {
        if (destination[i] == '/') {
            return false;
        }
    }
    return true;
}

// ---- MIME types ----

std::optional<std::string> VLRLocalFilesystem::getMimeTypeFromPath(
    const std::optional<std::string>& path) {
    if (!path) {
        return std::nullopt;
    }
    const std::string extension = platform::MimeTypes::extensionOfPath(*path);
    if (auto mime = platform::MimeTypes::mimeTypeForExtension(extension)) {
        return mime;
    }
    const auto identifier = platform::MimeTypes::typeIdentifierForExtension(extension);
    if (identifier && identifier->find("m4a-audio") != std::string::npos) {
        return "audio/mp4";
    }
    // The extension is searched, not compared, so "wave" is covered as well.
    if (extension.find("wav") != std::string::npos) {
        return "audio/wav";
    }
    if (extension.find("css") != std::string::npos) {
        return "text/css";
    }
    return std::nullopt;
}

std::optional<std::string> VLRLocalFilesystem::mimeTypeForFileAtPath(
    const std::string& absolutePath) const {
    // Unlike getMimeTypeFromPath this needs an existing item and then always has an answer, with a
    // general type for unknown extensions. As links are followed, a link whose target is gone gets
    // no type.
    if (!kindAt(absolutePath).exists) {
        return std::nullopt;
    }
    return platform::MimeTypes::mimeTypeForExtension(
               platform::MimeTypes::extensionOfPath(absolutePath))
        .value_or("application/octet-stream");
}

// ---- errors ----

int VLRLocalFilesystem::foundationErrorCode(int errorNumber, bool reading) {
    // The direction decides only about missing items and unlisted errors; a refused permission
    // gives kWriteNoPermission in both cases. ENOTDIR, as for "/docs/a.txt/b" where a.txt is a
    // file, counts as missing.
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
            return reading ? kReadNoSuchFile : kNoSuchFile;
        case EACCES:
        case EPERM:
        case EROFS:
            return kWriteNoPermission;
        case ENOSPC:
        case EDQUOT:
            return kWriteOutOfSpace;
        case EFBIG:
        case EOVERFLOW:
            return kReadTooLarge;
        case EIO:
            return kReadUnknown;
        default:
            return reading ? kReadUnknown : kWriteUnknown;
    }
}

// The second step of the translation after a failed copy or move: ENOSPC became 640 in
// foundationErrorCode and becomes QuotaExceeded here, which script sees as 10. Codes not listed, a
// missing item among them, end as InvalidModification.
VLRFileErrorCode VLRLocalFilesystem::fileErrorForCopyMoveFailure(int foundationCode) {
    switch (foundationCode) {
        case kReadUnknown:
        case kReadTooLarge:
            return VLRFileErrorCode::NotReadable;
        case kWriteOutOfSpace:
            return VLRFileErrorCode::QuotaExceeded;
        case kWriteNoPermission:
            return VLRFileErrorCode::NoModificationAllowed;
        default:
            return VLRFileErrorCode::InvalidModification;
    }
}

// ---- entries ----

std::string VLRLocalFilesystem::nativeURLForPath(const std::string& absolutePath) const {
    // The root file system's paths start with "//"; one "/" is the same item.
    std::string path;
    // Drops a "/" that follows another one, so "//a/b" becomes "/a/b".
    for (const char c : absolutePath) {
        if (c != '/' || path.empty() || path.back() != '/') {
            path += c;
        }
    }
    // What is on the disk decides here, not the flag the entry was made with. An item that does
    // not exist is written as a file.
    const bool isDirectory = kindAt(path).isDirectory;
    std::string text = platform::URL::fileURLWithPath(path, isDirectory).absoluteString();
    if (const auto transformer = urlTransformer()) {
        text = transformer(text);
    }
    return text;
}

// Neither access nor existence is checked, so the operations in this class do that before they
// build an entry. For "/a/b" and a directory the name is "b" and the full path "/a/b/"; an empty
// full path of a directory becomes "/".
VLRFileEntry VLRLocalFilesystem::makeEntryForPath(const std::string& fullPath, bool isDirectory) {
    VLRFileEntry entry;
    entry.isDirectory = isDirectory;
    entry.name = lastComponent(stripQueryParametersFromPath(fullPath));
    entry.fullPath = fullPath;
    if (isDirectory && !entry.fullPath.ends_with('/')) {
        entry.fullPath += '/';
    }
    entry.filesystemName = name();
    entry.nativeURL = nativeURLForPath(filesystemPathForFullPath(entry.fullPath));
    return entry;
}

std::optional<VLRFileEntry> VLRLocalFilesystem::makeEntryForLocalURL(const VLRFilesystemURL& url) {
    // A refusal and a missing item both end as no entry; a caller that has to tell them apart runs
    // checkedPath itself.
    const Checked checked = checkedPath(url, Use::Read);
    if (!checked.ok) {
        return std::nullopt;
    }
    const Kind kind = kindAt(checked.path);
    if (!kind.exists) {
        return std::nullopt;
    }
    return makeEntryForPath(url.fullPath().value_or(""), kind.isDirectory);
}

VLRPluginResult VLRLocalFilesystem::entryForLocalURI(const VLRFilesystemURL& url) {
    // Repeats the check of makeEntryForLocalURL to keep its error code: without it a Security or
    // Encoding refusal would be answered as NotFound.
    const Checked checked = checkedPath(url, Use::Read);
    if (!checked.ok) {
        return ioError(checked.error);
    }
    if (const auto entry = makeEntryForLocalURL(url)) {
        return okEntry(*entry);
    }
    return ioError(VLRFileErrorCode::NotFound);
}

VLRPluginResult VLRLocalFilesystem::getFileForURL(const VLRFilesystemURL& directoryURL,
                                                  const std::optional<std::string>& requestedPath,
                                                  const Json& options) {
    // A missing key, or a value that is neither number nor boolean, reads as false; any number but
    // 0 reads as true. Options that are not an object therefore mean a plain look-up of a file.
    const auto flag = [&options](std::string_view key) {
        if (!valueForKeyIsNumber(options, key)) {
            return false;
        }
        const Json& value = options.find(key).value();
        return value.is_boolean() ? value.get<bool>() : value.get<double>() != 0;
    };
    const bool create = flag("create");
    const bool exclusive = flag("exclusive");
    const bool getDir = flag("getDir");

    if (!requestedPath || requestedPath->find(':') != std::string::npos) {
        return ioError(VLRFileErrorCode::Encoding);
    }
    // The requested path is always taken below the directory, even when it starts with "/": "/a"
    // and "/x" give "/a/x". With "/a/b", "../c.txt" gives "/a/c.txt", and further ".." parts stop
    // at the root.
    const std::string combined =
        normalizePath(directoryURL.fullPathWithoutQuery().value_or("") + "/" + *requestedPath);
    const auto url = URLforFullPath(combined);
    if (!url) {
        return ioError(VLRFileErrorCode::Encoding);
    }
    const Checked checked = checkedPath(*url, Use::Read);
    if (!checked.ok) {
        return ioError(checked.error);
    }
    const std::string* path = &checked.path;
    const Kind kind = kindAt(*path);
    if (kind.exists && !create && kind.isDirectory != getDir) {
        return ioError(VLRFileErrorCode::TypeMismatch);
    }
    if (!kind.exists && !create) {
        return ioError(VLRFileErrorCode::NotFound);
    }
    if (kind.exists && create && exclusive) {
        return ioError(VLRFileErrorCode::PathExists);
    }
    if (!kind.exists) {
        // Looking the item up needed only read access. Creating it changes the directory, so the
        // stricter check follows here; a read-only file system can thus still return existing
        // items but make no new ones.
        if (const Checked creating = checkedPath(*url, Use::Entry); !creating.ok) {
            return ioError(creating.error);
        }
        if (getDir) {
            // mkdir makes only the last component, so a missing parent directory fails here and is
            // answered with Abort.
            if (::mkdir(path->c_str(), 0755) != 0) {
                Log::format("error creating directory: {}", describe(*path, errno));
                return ioError(VLRFileErrorCode::Abort);
            }
        } else {
            // O_EXCL makes the call fail if something has appeared at the path since kindAt
            // looked, or if a symbolic link without a target is there, instead of opening it.
            const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                return ioError(VLRFileErrorCode::Abort);
            }
            ::close(fd);
        }
    }
    return okEntry(makeEntryForPath(url->fullPath().value_or(""), getDir));
}

VLRPluginResult VLRLocalFilesystem::getParentForURL(const VLRFilesystemURL& url) {
    std::string parentFullPath = stripQueryParametersFromPath(url.fullPath().value_or(""));
    if (!parentFullPath.empty()) {
        while (parentFullPath.size() > 1 && parentFullPath.back() == '/') {
            parentFullPath.pop_back();
        }
        // Keeps the text up to and including the last "/": "/a/b/" was cut to "/a/b" above and
        // becomes "/a/", while "/" stays "/", so the root is its own parent. Without any "/" rfind
        // gives npos, npos + 1 wraps to 0 and the whole text goes.
        parentFullPath.erase(parentFullPath.rfind('/') + 1);
    }
    // An empty result means there is nothing above the item, and the URL itself stands in as its
    // parent.
    const auto parent =
        parentFullPath.empty() ? std::optional(url) : URLforFullPath(parentFullPath);
    if (!parent) {
        return ioError(VLRFileErrorCode::NotFound);
    }
    // The rule is asked about the parent in its own right; permission for the child says nothing
    // about the directory holding it.
    const Checked checked = checkedPath(*parent, Use::Read);
    if (!checked.ok) {
        return ioError(checked.error);
    }
    const Kind kind = kindAt(checked.path);
    if (!kind.exists) {
        return ioError(VLRFileErrorCode::NotFound);
    }
    return okEntry(makeEntryForPath(parent->fullPath().value_or(""), kind.isDirectory));
}

// ---- metadata ----

void VLRLocalFilesystem::getFileMetadataForURL(const VLRFilesystemURL& url,
                                               VLRResultCompletion callback) {
    const Checked checked = checkedPath(url, Use::Read);
    if (!checked.ok) {
        callback(ioError(checked.error));
        return;
    }
    const std::string& path = checked.path;
    struct stat info {};
    // The item's own attributes: a symbolic link is described, not followed.
    if (::lstat(path.c_str(), &info) != 0) {
        // errno is saved at once because the logging below may overwrite it.
        const int errorNumber = errno;
        Log::format("error getting metadata: {}", describe(path, errorNumber));
        const int code = foundationErrorCode(errorNumber, true);
        callback(fileError(VLRCommandStatus::Error, code == kNoSuchFile || code == kReadNoSuchFile
                                                        ? VLRFileErrorCode::NotFound
                                                        : VLRFileErrorCode::Abort));
        return;
    }
    VLRFileMetadata metadata;
    metadata.fullPath = url.fullPath().value_or("");
    metadata.type = mimeTypeForFileAtPath(path);
    metadata.name = lastComponent(path);
    // Only a regular file has a size that means anything to script; directories and links report
    // 0.
    metadata.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
    // Milliseconds since 1970: 12 s and 345678901 ns give 12000 + 345 = 12345. The integer
    // division drops what is below a millisecond.
    metadata.lastModifiedDate = static_cast<double>(info.st_mtim.tv_sec) * 1000.0 +
                                static_cast<double>(info.st_mtim.tv_nsec / 1000000);
    callback(VLRPluginResult::resultWithStatusMessageAsDictionary(VLRCommandStatus::OK,
                                                                  metadata.dictionary()));
}

VLRPluginResult VLRLocalFilesystem::setMetadataForURL(const VLRFilesystemURL& url,
                                                      const Json& metadata) {
    constexpr std::string_view kBackupKey = "com.apple.MobileBackup";
    const Checked checked = checkedPath(url, Use::Write);
    if (!checked.ok) {
        return ioError(checked.error);
    }
    // This is the one key acted on; metadata without it, or with a value that is no number, is
    // answered with a bare Error that carries no file error code.
    if (!valueForKeyIsNumber(metadata, kBackupKey)) {
        return VLRPluginResult::resultWithStatus(VLRCommandStatus::Error);
    }
    const Json& value = metadata.find(kBackupKey).value();
    const bool excluded = value.is_boolean() ? value.get<bool>() : value.get<double>() != 0;
    if (!platform::BackupExclusion::setExcluded(checked.path, excluded, nullptr)) {
        return VLRPluginResult::resultWithStatus(VLRCommandStatus::Error);
    }
    return VLRPluginResult::resultWithStatus(VLRCommandStatus::OK);
}

// ---- removal and listing ----

VLRPluginResult VLRLocalFilesystem::removeFileAtURL(const VLRFilesystemURL& url) {
    return removeChecked(url, false);
}

VLRPluginResult VLRLocalFilesystem::recursiveRemoveFileAtURL(const VLRFilesystemURL& url) {
    return removeChecked(url, true);
}

// Both removals come through here and differ only in the block for recursive false. A recursive
// removal of a missing item gets past that block and is answered as NotFound by doRemove.
VLRPluginResult VLRLocalFilesystem::removeChecked(const VLRFilesystemURL& url, bool recursive) {
    const auto path = filesystemPathForURL(url);
    if (!path) {
        return ioError(VLRFileErrorCode::NotFound);
    }
    // However the URL spells it ("//", "/.", "x/..", a link to it), the root stays.
    if (SandboxAccess::isRoot(*path, fsRoot_)) {
        return ioError(VLRFileErrorCode::NoModificationAllowed);
    }
    const Checked checked = checkedPath(url, Use::Entry);
    if (!checked.ok) {
        return ioError(checked.error);
    }
    if (!recursive) {
        std::error_code ec;
        // The item itself is examined, not the target of a link. A link to a full directory can
        // therefore be removed on its own, and a link without a target still counts as existing.
        const auto status = fs::symlink_status(checked.path, ec);
        if (ec || !fs::exists(status)) {
            return ioError(VLRFileErrorCode::NotFound);
        }
        if (fs::is_directory(status) && !isEmptyDirectory(checked.path)) {
            return ioError(VLRFileErrorCode::InvalidModification);
        }
    }
    return doRemove(checked.path);
}

VLRPluginResult VLRLocalFilesystem::doRemove(const std::string& absolutePath) {
    // The error_code overloads of std::filesystem can still throw when memory runs out. Catching
    // here means the caller gets a result in that case too.
    try {
        const std::error_code ec = removeItem(absolutePath);
        if (!ec) {
            return VLRPluginResult::resultWithStatus(VLRCommandStatus::OK);
        }
        Log::format("error removing filesystem entry at {}: {}", absolutePath,
                    describe(absolutePath, ec.value()));
        // Passing false for reading makes a missing item arrive as kNoSuchFile, the case tested
        // below, and not as kReadNoSuchFile.
        switch (foundationErrorCode(ec.value(), false)) {
            case kNoSuchFile:
                return ioError(VLRFileErrorCode::NotFound);
            case kWriteNoPermission:
                return ioError(VLRFileErrorCode::NoModificationAllowed);
            default:
                return ioError(VLRFileErrorCode::Abort);
        }
    } catch (const std::exception& e) {
        Log::format("error removing filesystem entry at {}: {}", absolutePath, e.what());
        return fileError(VLRCommandStatus::Error, VLRFileErrorCode::Syntax);
    }
}

VLRPluginResult VLRLocalFilesystem::readEntriesAtURL(const VLRFilesystemURL& url) {
    const Checked checked = checkedPath(url, Use::Read);
    if (!checked.ok) {
        return ioError(checked.error);
    }
    const std::string& path = checked.path;
    std::error_code ec;
    // A file, a missing item and a directory that cannot be opened all fail here and are answered
    // alike.
    fs::directory_iterator it(path, ec);
    if (ec) {
        return ioError(VLRFileErrorCode::NotFound);
    }
    Json entries = Json::array();
    // increment takes ec so that a failed step does not throw; the iterator then becomes the end
    // iterator and the loop stops with the entries gathered so far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string childName = it->path().filename().string();
        if (!platform::isValidUtf8(childName)) {
            // A reply must be UTF-8 text, and no URL could name this item again.
            Log::format("readEntries skips a name that is not UTF-8 in {}", path);
            continue;
        }
        const std::string child = joinPath(path, childName);
        const auto fullPath = fullPathForFileSystemPath(child);
        if (fullPath) {
            // kindAt follows links, so a link to a directory is listed as a directory and its full
            // path ends in "/".
            entries.push_back(makeEntryForPath(*fullPath, kindAt(child).isDirectory).dictionary());
        }
    }
    return VLRPluginResult::resultWithStatusMessageAsArray(VLRCommandStatus::OK, entries);
}

// ---- reading and writing ----

void VLRLocalFilesystem::readFileAtURL(const VLRFilesystemURL& url, std::int64_t start,
                                       std::int64_t end, VLRReadCompletion callback) {
    const Checked checked = checkedPath(url, Use::Read);
    // Worked out before the check is looked at, because the completion takes a MIME type on
    // failure as well.
    const std::string mimeType = getMimeTypeFromPath(filesystemPathForURL(url)).value_or("*/*");
    if (!checked.ok) {
        callback(std::nullopt, mimeType, toInt(checked.error));
        return;
    }
    const int fd = ::open(checked.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // fstat asks the opened descriptor, so the size belongs to the very file that will be read.
    // Opening a directory for reading succeeds, hence the explicit test.
    if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        callback(std::nullopt, mimeType, toInt(VLRFileErrorCode::NotFound));
        return;
    }
    // The range is clamped to the file before anything is allocated.
    const auto [from, wanted] =
        clampedRange(start, end, static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)));
    // The limit applies to the requested range, not to the file, so a larger file can still be
    // read in pieces.
    if (wanted > kMaxReadLength) {
        ::close(fd);
        callback(std::nullopt, mimeType, toInt(VLRFileErrorCode::NotReadable));
        return;
    }
    std::vector<std::uint8_t> bytes;
    // An allocation within the limit can still fail. It is caught here so that the descriptor is
    // closed and the completion gets an answer.
    try {
        bytes.resize(static_cast<std::size_t>(wanted));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        callback(std::nullopt, mimeType, toInt(VLRFileErrorCode::NotReadable));
        return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread takes its offset explicitly, so after a short read the next call carries on at
        // from + done.
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(from) + static_cast<off_t>(done));
        if (n <= 0) {
            break;  // the file shrank meanwhile: deliver what is there
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // resize filled the buffer with zeros; cutting it to what was read keeps those from being
    // delivered as file content.
    bytes.resize(done);
    callback(std::move(bytes), mimeType, 0);
}

// Answers with the length of the file after the cut. A position beyond the end lengthens the file
// with zeros, which writeAtPosition rules out before it calls this.
VLRPluginResult VLRLocalFilesystem::truncateFileAtURL(const VLRFilesystemURL& url,
                                                      std::uint64_t atPosition) {
    const Checked checked = checkedPath(url, Use::Write);
    if (!checked.ok) {
        return ioError(checked.error);
    }
    const int fd = ::open(checked.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return VLRPluginResult::resultWithStatusMessageAsNSInteger(VLRCommandStatus::OK, 0);
    }
    // off_t is signed, and a larger position would turn into another number in the cast below.
    if (atPosition > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        ::close(fd);
        return ioError(VLRFileErrorCode::InvalidModification);
    }
    // A resize that fails is an error, not the old length answered as if it were done.
    if (::ftruncate(fd, static_cast<off_t>(atPosition)) != 0) {
        // Saved before close, which may set errno itself.
        const int errorNumber = errno;
        ::close(fd);
        return ioError(isNoSpace(errorNumber) ? VLRFileErrorCode::QuotaExceeded
                                              : VLRFileErrorCode::InvalidModification);
    }
    ::fsync(fd);
    struct stat info {};
    const std::int64_t length = ::fstat(fd, &info) == 0 ? info.st_size : 0;
    ::close(fd);
    return VLRPluginResult::resultWithStatusMessageAsNSInteger(VLRCommandStatus::OK, length);
}

VLRPluginResult VLRLocalFilesystem::writeToFileAtURL(const VLRFilesystemURL& url,
                                                     std::span<const std::uint8_t> data,
                                                     bool append) {
    if (!url.fullPathWithoutQuery()) {
        return fileError(VLRCommandStatus::Error, VLRFileErrorCode::NotFound);
    }
    const Checked checked = checkedPath(url, Use::Write);
    if (!checked.ok) {
        return ioError(checked.error);
    }
    // With O_APPEND the bytes go to the current end of the file; with O_TRUNC the old content is
    // already gone once open returns.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(checked.path.c_str(), flags, 0644);
    if (fd < 0) {
        return fileError(VLRCommandStatus::Error, VLRFileErrorCode::InvalidModification);
    }
    // Tested only after the open, so writing nothing still creates a missing file, and empties an
    // existing one when append is false.
    if (data.empty()) {
        ::close(fd);
        return VLRPluginResult::resultWithStatusMessageAsDouble(VLRCommandStatus::OK, 0);
    }
    // The size is taken after the open and before the first byte, as the length to return to.
    // Appending 50 bytes to a file of 100 on a disk that fills up after 20 leaves 120, which is
    // cut back to 100.
    struct stat before {};
    const bool known = ::fstat(fd, &before) == 0;
    int failure = writeAll(fd, data);
    // Answered as written means on the disk: the page may go on to delete its only other
    // copy.
    if (failure == 0 && ::fsync(fd) != 0 && errno != EINVAL) {
        // EINVAL is left out above because fsync gives it for files that cannot be synchronised at
        // all, which says nothing about the bytes written.
        failure = errno;
    }
    if (failure != 0 && known) {
        // What did get written is taken back: the reply says nothing was.
        ::ftruncate(fd, before.st_size);
    }
    ::close(fd);
    if (failure != 0) {
        return ioError(isNoSpace(failure) ? VLRFileErrorCode::QuotaExceeded
                                          : VLRFileErrorCode::InvalidModification);
    }
    return VLRPluginResult::resultWithStatusMessageAsNSInteger(
        VLRCommandStatus::OK, static_cast<std::int64_t>(data.size()));
}

// With 10 bytes in the file, position 4 and 3 new bytes, the file is cut to 4, the data is
// appended and 7 bytes remain. Position 10 appends without a cut. A missing file has size 0, so
// only position 0 is accepted for it.
VLRPluginResult VLRLocalFilesystem::writeAtPosition(const VLRFilesystemURL& url,
                                                    std::span<const std::uint8_t> data,
                                                    std::uint64_t position) {
    if (!url.fullPathWithoutQuery()) {
        return fileError(VLRCommandStatus::Error, VLRFileErrorCode::NotFound);
    }
    const Checked checked = checkedPath(url, Use::Write);
    if (!checked.ok) {
        return ioError(checked.error);
    }
    struct stat info {};
    const bool exists = ::stat(checked.path.c_str(), &info) == 0;
    const auto size = exists ? static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)) : 0;
    // Writing starts inside the file or at its end; beyond it would leave a hole of zeros
    // as large as the page asks for.
    if (position > size || (exists && S_ISDIR(info.st_mode))) {
        return ioError(VLRFileErrorCode::InvalidModification);
    }
    if (position == 0) {
        return writeToFileAtURL(url, data, false);  // the same as truncating to nothing first
    }
    if (exists && position < size) {
        // The data is appended at whatever the end is, so a cut that failed has to stop the write;
        // otherwise the bytes would land behind the old content and not at position.
        if (const VLRPluginResult truncated = truncateFileAtURL(url, position);
            truncated.status() != VLRCommandStatus::OK) {
            return truncated;
        }
    }
    return writeToFileAtURL(url, data, true);
}

// ---- copy and move ----

void VLRLocalFilesystem::copyFileToURL(const VLRFilesystemURL& destinationURL,
                                       const std::string& newName,
                                       const std::shared_ptr<VLRFileSystem>& sourceFileSystem,
                                       const VLRFilesystemURL& sourceURL, bool copy,
                                       VLRResultCompletion callback) {
    if (isUnsafeName(newName) || !sourceFileSystem) {
        callback(ioError(VLRFileErrorCode::Encoding));
        return;
    }
    // The directory itself need only be readable here; the right to change it is asked for below,
    // with the path of the new item.
    const Checked destination = checkedPath(destinationURL, Use::Read);
    if (!destination.ok) {
        callback(ioError(destination.error));
        return;
    }
    if (!kindAt(destination.path).exists) {
        callback(ioError(VLRFileErrorCode::NotFound));
        return;
    }
    const std::string newPath = joinPath(destination.path, newName);
    const Checked creating = checkedPlatformPath(newPath, Use::Entry);
    if (!creating.ok) {
        callback(ioError(creating.error));
        return;
    }
    const std::string newFullPath = fullPathForFileSystemPath(newPath).value_or("");
    const Kind target = kindAt(newPath);

    // A local source can be copied or renamed by path. Any other kind offers only its bytes, and
    // gets the branch below.
    const auto* localSource = dynamic_cast<VLRLocalFilesystem*>(sourceFileSystem.get());
    if (localSource == nullptr) {
        // Another kind of file system: take its bytes and write a new file.
        // The completion may come later on another thread, the main one included: the
        // bytes are written on the background queue and the reply goes back to the main
        // thread. File systems live as long as the plug-in that registered them.
        const auto self = weak_from_this().lock();
        // Start 0 and end -1 ask for the whole file. Capturing self keeps this object alive until
        // the completion has run, however late that is.
        sourceFileSystem->readFileAtURL(
            sourceURL, 0, -1,
            [this, self, callback, newPath, newFullPath](
                std::optional<std::vector<std::uint8_t>> bytes, const std::string&,
                std::int32_t code) {
                if (!bytes) {
                    // The code is passed on unchanged, so script learns the reason the source file
                    // system gave.
                    callback(VLRPluginResult::resultWithStatusMessageAsInt(
                        VLRCommandStatus::IOError, code));
                    return;
                }
                // Captures a bare this, which is valid only because the queued task carries self
                // beside it.
                const auto writeAndReply = [this, callback, newPath,
                                            newFullPath](const std::vector<std::uint8_t>& content) {
                    return writeAtomically(newPath, content)
                               ? okEntry(makeEntryForPath(newFullPath, false))
                               : ioError(VLRFileErrorCode::Abort);
                };
                if (!self) {
                    callback(writeAndReply(*bytes));  // not shared: nothing could keep it alive
                    return;
                }
                platform::BackgroundQueue::shared().submit(
                    [self, callback, writeAndReply, bytes = std::move(*bytes)] {
                        // A starting value, so that there is an error to reply with if
                        // writeAndReply throws before assigning a result.
                        VLRPluginResult result = ioError(VLRFileErrorCode::Abort);
                        platform::runGuarded("the copy of a photo",
                                             [&] { result = writeAndReply(bytes); });
                        platform::MainQueue::post([callback, result = std::move(result)] {
                            platform::runGuarded("the copy reply", [&] { callback(result); });
                        });
                    });
            });
        return;
    }

    // Nothing about a source outside the rule is told, not even whether it exists.
    const Checked readableSource = localSource->checkedPath(sourceURL, Use::Read);
    if (!readableSource.ok) {
        callback(ioError(readableSource.error));
        return;
    }
    const auto sourcePath = localSource->filesystemPathForURL(sourceURL);
    const Kind source = sourcePath ? kindAt(*sourcePath) : Kind{};
    if (!source.exists) {
        callback(ioError(VLRFileErrorCode::NotFound));
        return;
    }
    // However it is spelled, a file system's root stays where it is.
    if (!copy && SandboxAccess::isRoot(*sourcePath, localSource->fsRoot())) {
        callback(ioError(VLRFileErrorCode::InvalidModification));
        return;
    }
    // A move takes the item out of its directory: a change there.
    if (!copy) {
        if (const Checked entry = localSource->checkedPath(sourceURL, Use::Entry); !entry.ok) {
            callback(ioError(entry.error));
            return;
        }
    }
    // One item however it is spelled: "/.", the "root" alias, a symbolic link, a hard link.
    const bool sameItem = newPath == *sourcePath ||
                          (target.exists && SandboxAccess::isSameItem(*sourcePath, newPath));
    // Into itself or below itself, through whatever alias the two paths are written.
    const bool intoItself = source.isDirectory && (!canCopyMoveSrc(*sourcePath, newPath) ||
                                                   SandboxAccess::isInside(newPath, *sourcePath));
    // The last case is a directory put onto an existing file. Refusing a target inside the source
    // matters most for a copy, which would otherwise be adding to the very tree it is reading.
    if (sameItem || intoItself || (source.isDirectory && target.exists && !target.isDirectory)) {
        callback(ioError(VLRFileErrorCode::InvalidModification));
        return;
    }
    std::error_code ec;
    if (copy) {
        // A copy replaces nothing, not even an empty directory; only a move may take the place of
        // an existing item.
        if (target.exists) {
            callback(ioError(VLRFileErrorCode::PathExists));
            return;
        }
        ec = copyItem(*sourcePath, newPath);
    } else {
        // What remains allowed is a free name, a file onto a file and a directory onto an empty
        // directory: the cases in which rename can replace the target in one step.
        if ((!source.isDirectory && target.isDirectory) ||
            (target.isDirectory && !isEmptyDirectory(newPath))) {
            callback(ioError(VLRFileErrorCode::InvalidModification));
            return;
        }
        ec = moveItem(*sourcePath, newPath);
    }
    if (ec) {
        // Two translations in a row: errno to a Foundation code, then that to a file error code.
        callback(ioError(fileErrorForCopyMoveFailure(foundationErrorCode(ec.value(), false))));
        return;
    }
    // The kind was determined before the operation, since after a move nothing is left at the
    // source path to ask.
    callback(okEntry(makeEntryForPath(newFullPath, source.isDirectory)));
}

}  // namespace vellora
