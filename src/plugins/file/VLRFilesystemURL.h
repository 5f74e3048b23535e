#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

namespace vellora {

// A parsed "vlrfile://localhost/<file system>/<path>" URL (or a photo library
// "assets-library:" URL): the file system's name and the path inside it. Knows nothing
// of the registered file systems. Shared between threads; each property is read and
// written under the object's own lock.
class VLRFilesystemURL {
  public:
    // initWithString: text that is not a URL leaves all three properties absent.
    explicit VLRFilesystemURL(std::string_view text);
    // initWithURL:
    explicit VLRFilesystemURL(const platform::URL& url);

    VLRFilesystemURL(const VLRFilesystemURL& other);
    VLRFilesystemURL& operator=(const VLRFilesystemURL& other);

    static VLRFilesystemURL fileSystemURLWithString(std::string_view text);
    static VLRFilesystemURL fileSystemURLWithURL(const platform::URL& url);

    // The two parsing rules; absent when the URL is not one of ours.
    static std::optional<std::string> filesystemNameForLocalURI(const platform::URL& url);
    static std::optional<std::string> fullPathForLocalURI(const platform::URL& url);

    std::optional<platform::URL> url() const;
    std::optional<std::string> fileSystemName() const;
    std::optional<std::string> fullPath() const;
    // The full path without the URL's query: a "?" that was written "%3F" stays part of
    // the name here, where the full path text could not tell the two apart.
    std::optional<std::string> fullPathWithoutQuery() const;

    void setUrl(std::optional<platform::URL> url);
    void setFileSystemName(std::optional<std::string> name);
    void setFullPath(std::optional<std::string> fullPath);

    // "vlrfile://localhost/" + name + full path, joined as they are (nothing re-encoded).
    std::string absoluteURL() const;

  private:
    mutable std::mutex mutex_;
    std::optional<platform::URL> url_;
    std::optional<std::string> fileSystemName_;
    std::optional<std::string> fullPath_;
    std::optional<std::string> fullPathWithoutQuery_;
};

}  // namespace vellora
