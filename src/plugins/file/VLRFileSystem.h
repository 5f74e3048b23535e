#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "plugins/file/VLRFileEntry.h"
#include "plugins/file/VLRFilesystemURL.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRPluginResult.h"

namespace vellora {

// Receives the bytes of a read (absent on failure), the MIME type and a file error
// code, 0 on success.
using VLRReadCompletion = std::function<void(std::optional<std::vector<std::uint8_t>> bytes,
                                             std::string mimeType, std::int32_t errorCode)>;
using VLRResultCompletion = std::function<void(VLRPluginResult result)>;

// A named virtual file system of the file plug-in. Operations are synchronous unless
// they take a completion, keep no state between calls and may run on any thread.
class VLRFileSystem {
  public:
    virtual ~VLRFileSystem() = default;

    virtual VLRPluginResult entryForLocalURI(const VLRFilesystemURL& url) = 0;
    virtual VLRPluginResult getFileForURL(const VLRFilesystemURL& directoryURL,
                                          const std::optional<std::string>& requestedPath,
                                          const Json& options) = 0;
    virtual VLRPluginResult getParentForURL(const VLRFilesystemURL& url) = 0;
    virtual VLRPluginResult setMetadataForURL(const VLRFilesystemURL& url,
                                              const Json& metadata) = 0;
    virtual VLRPluginResult removeFileAtURL(const VLRFilesystemURL& url) = 0;
    virtual VLRPluginResult recursiveRemoveFileAtURL(const VLRFilesystemURL& url) = 0;
    virtual VLRPluginResult readEntriesAtURL(const VLRFilesystemURL& url) = 0;
    virtual VLRPluginResult truncateFileAtURL(const VLRFilesystemURL& url,
                                              std::uint64_t atPosition) = 0;
    virtual VLRPluginResult writeToFileAtURL(const VLRFilesystemURL& url,
                                             std::span<const std::uint8_t> data, bool append) = 0;
    // The write action: replaces everything from position to the end with data.
    virtual VLRPluginResult writeAtPosition(const VLRFilesystemURL& url,
                                            std::span<const std::uint8_t> data,
                                            std::uint64_t position) {
        truncateFileAtURL(url, position);
        return writeToFileAtURL(url, data, true);
    }
    // Copies (or with copy false moves) the item at sourceURL of sourceFileSystem into
    // the directory destinationURL of this file system under newName.
    virtual void copyFileToURL(const VLRFilesystemURL& destinationURL, const std::string& newName,
                               const std::shared_ptr<VLRFileSystem>& sourceFileSystem,
                               const VLRFilesystemURL& sourceURL, bool copy,
                               VLRResultCompletion callback) = 0;
    // end < 0 reads to the end of the file.
    virtual void readFileAtURL(const VLRFilesystemURL& url, std::int64_t start, std::int64_t end,
                               VLRReadCompletion callback) = 0;
    virtual void getFileMetadataForURL(const VLRFilesystemURL& url,
                                       VLRResultCompletion callback) = 0;
    virtual std::optional<VLRFileEntry> makeEntryForLocalURL(const VLRFilesystemURL& url) = 0;
    virtual VLRFileEntry makeEntryForPath(const std::string& fullPath, bool isDirectory) = 0;

    virtual std::string name() const = 0;
    virtual void setName(std::string name) = 0;
    virtual VLRUrlTransformer urlTransformer() const = 0;
    virtual void setUrlTransformer(VLRUrlTransformer transformer) = 0;
};

}  // namespace vellora
