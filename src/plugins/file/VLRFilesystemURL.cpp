/*
 * Splits a "vlrfile" or "assets-library" URL into a file system name and a path inside that file
 * system, and stores both beside the URL. The constructors run the static parsing rules once, so
 * the getters only copy stored values. Each accessor holds the object's mutex for one short step.
 * The setters do not parse again: after setUrl the name and paths are still those of the earlier
 * URL. The path is kept with and without its query, because once decoded a "?" in a name looks
 * like the start of a query.
 */
#include "plugins/file/VLRFilesystemURL.h"

#include <utility>
#include <vector>

namespace vellora {

namespace {

constexpr std::string_view kScheme = "vlrfile";
constexpr std::string_view kHost = "localhost";
constexpr std::string_view kAssetsScheme = "assets-library";

// A URL without a host fails the has_value test, so the optional is not read while empty.
bool isLocalFileSystemURL(const platform::URL& url) {
    const auto host = url.host();
    return url.scheme() == kScheme && host.has_value() && *host == kHost;
}

// The decoded path without one trailing "/" (a lone "/" stays).
std::string trimmedPath(const platform::URL& url) {
    std::string path = url.path();
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The path split at "/", an absolute path starting with the component "/".
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> result;
    if (path.starts_with('/')) {
        result.emplace_back("/");
    }
    std::size_t begin = 0;
    while (begin <= path.size()) {
        // For the last component find returns npos; min turns that into the text's end, and the
        // next begin lies past it and ends the loop. Empty stretches add nothing: "/persistent//a"
        // gives "/", "persistent", "a".
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (end > begin) {
            result.emplace_back(path.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return result;
}

// The full path rule applied to the decoded path alone.
std::string fullPathOf(const std::string& text) {
    if (text.size() < 2) {
        return std::string();
    }
    // The search starts at 1 to step over the leading "/". "/persistent/a/b" gives "/a/b", while
    // "/persistent" has no second "/" and gives an empty path, the file system's root.
    const std::size_t slash = text.find('/', 1);
    return slash == std::string::npos ? std::string() : text.substr(slash);
}

std::optional<std::string> fullPathWithoutQueryOf(const platform::URL& url) {
    if (isLocalFileSystemURL(url)) {
        // Works from the path before any query is joined to it, so a name written "a%3Fb" comes
        // out whole as "a?b".
        return fullPathOf(trimmedPath(url));
    }
    const auto fullPath = VLRFilesystemURL::fullPathForLocalURI(url);
    if (!fullPath) {
        return std::nullopt;
    }
    return fullPath->substr(0, fullPath->find('?'));
}

}  // namespace

VLRFilesystemURL::VLRFilesystemURL(std::string_view text) {
    if (auto parsed = platform::URL::URLWithString(text)) {
        fileSystemName_ = filesystemNameForLocalURI(*parsed);
        fullPath_ = fullPathForLocalURI(*parsed);
        fullPathWithoutQuery_ = fullPathWithoutQueryOf(*parsed);
        // Moved last, because the three assignments above still read from parsed.
        url_ = std::move(parsed);
    }
}

VLRFilesystemURL::VLRFilesystemURL(const platform::URL& url)
    : url_(url),
      fileSystemName_(filesystemNameForLocalURI(url)),
      fullPath_(fullPathForLocalURI(url)),
      fullPathWithoutQuery_(fullPathWithoutQueryOf(url)) {
}

VLRFilesystemURL::VLRFilesystemURL(const VLRFilesystemURL& other) {
    // Only the source is locked, as no other thread can know the object under construction. One
    // lock over all four fields keeps them from the same moment.
    const std::lock_guard lock(other.mutex_);
    url_ = other.url_;
    fileSystemName_ = other.fileSystemName_;
    fullPath_ = other.fullPath_;
    fullPathWithoutQuery_ = other.fullPathWithoutQuery_;
}

VLRFilesystemURL& VLRFilesystemURL::operator=(const VLRFilesystemURL& other) {
    if (this != &other) {
        // The copy is taken under the other object's lock, which is released before this one's is
        // taken. Two threads assigning a to b and b to a therefore cannot block each other.
        VLRFilesystemURL copy(other);
        const std::lock_guard lock(mutex_);
        url_ = std::move(copy.url_);
        fileSystemName_ = std::move(copy.fileSystemName_);
        fullPath_ = std::move(copy.fullPath_);
        fullPathWithoutQuery_ = std::move(copy.fullPathWithoutQuery_);
    }
    return *this;
}

VLRFilesystemURL VLRFilesystemURL::fileSystemURLWithString(std::string_view text) {
    return VLRFilesystemURL(text);
}

VLRFilesystemURL VLRFilesystemURL::fileSystemURLWithURL(const platform::URL& url) {
    return VLRFilesystemURL(url);
}

std::optional<std::string> VLRFilesystemURL::filesystemNameForLocalURI(const platform::URL& url) {
    if (isLocalFileSystemURL(url)) {
        auto parts = components(trimmedPath(url));
        if (parts.size() > 1) {
            return std::move(parts[1]);
        }
        return std::nullopt;
    }
    if (url.scheme() == kAssetsScheme) {
        return std::string(kAssetsScheme);
    }
    return std::nullopt;
}

std::optional<std::string> VLRFilesystemURL::fullPathForLocalURI(const platform::URL& url) {
    if (isLocalFileSystemURL(url)) {
        // The trailing "/" goes before the query is added: the path "/persistent/dir/" with the
        // query "x=1" becomes "/dir?x=1".
        std::string text = trimmedPath(url);
        if (const auto query = url.query()) {
            text += '?';
            text += *query;
        }
        return fullPathOf(text);
    }
    if (url.scheme() == kAssetsScheme) {
        // Without "assets-library:/", so "//asset/x" keeps one leading "/".
        const std::string& text = url.absoluteString();
        // 14 characters of scheme plus ":/" make 16. Text of that length or less has nothing
        // behind it and gives an empty path.
        const std::size_t skip = kAssetsScheme.size() + 2;
        return text.size() > skip ? text.substr(skip) : std::string();
    }
    return std::nullopt;
}

std::optional<platform::URL> VLRFilesystemURL::url() const {
    const std::lock_guard lock(mutex_);
    return url_;
}

std::optional<std::string> VLRFilesystemURL::fileSystemName() const {
    const std::lock_guard lock(mutex_);
    return fileSystemName_;
}

std::optional<std::string> VLRFilesystemURL::fullPath() const {
    const std::lock_guard lock(mutex_);
    return fullPath_;
}

std::optional<std::string> VLRFilesystemURL::fullPathWithoutQuery() const {
    const std::lock_guard lock(mutex_);
    return fullPathWithoutQuery_;
}

void VLRFilesystemURL::setUrl(std::optional<platform::URL> url) {
    const std::lock_guard lock(mutex_);
    url_ = std::move(url);
}

void VLRFilesystemURL::setFileSystemName(std::optional<std::string> name) {
    const std::lock_guard lock(mutex_);
    fileSystemName_ = std::move(name);
}

void VLRFilesystemURL::setFullPath(std::optional<std::string> fullPath) {
    const std::lock_guard lock(mutex_);
    // Set from text alone: the first "?" is taken as the query's start.
    fullPathWithoutQuery_ =
        fullPath ? std::optional(fullPath->substr(0, fullPath->find('?'))) : std::nullopt;
    // Moved only after the line above has read it.
    fullPath_ = std::move(fullPath);
}

std::string VLRFilesystemURL::absoluteURL() const {
    const std::lock_guard lock(mutex_);
    // Built from the name and full path, not from url_; an absent part counts as empty text.
    return "vlrfile://localhost/" + fileSystemName_.value_or("") + fullPath_.value_or("");
}

}  // namespace vellora
