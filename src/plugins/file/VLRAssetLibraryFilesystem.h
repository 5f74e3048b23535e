#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/system/PhotoLibrary.h"
#include "plugins/file/VLRFileSystem.h"
#include "plugins/file/VLRFilesystemPathForURL.h"

namespace vellora {

// The photo library as a read-only file system, "assets-library": its assets are read
// and described through "assets-library://asset/asset.EXT?id=…&ext=EXT" URLs (or the
// same text under "vlrfile://localhost/assets-library"); everything that would change,
// list or navigate the library is refused. Reads and metadata always answer later, on
// the main thread, as the library does; the bytes themselves are read on the shared
// background queue, so a large video never holds up the window.
class VLRAssetLibraryFilesystem : public VLRFileSystem, public VLRFilesystemPathForURL {
  public:
    // Reads up to length bytes of an asset from offset; PhotoLibrary::getBytes.
    using ByteReader = std::function<std::optional<std::vector<std::uint8_t>>(
        const platform::PhotoAsset& asset, std::uint64_t offset, std::uint64_t length,
        std::string* error)>;

    // initWithName:
    explicit VLRAssetLibraryFilesystem(std::string name,
                                       ByteReader byteReader = &platform::PhotoLibrary::getBytes);

    // The photo library URL of a file system URL: a "vlrfile" URL loses its
    // "vlrfile://localhost/assets-library" prefix, which becomes "assets-library:/".
    static std::optional<platform::URL> assetLibraryURLForLocalURL(const VLRFilesystemURL& url);

    // VLRFileSystem
    VLRPluginResult entryForLocalURI(const VLRFilesystemURL& url) override;
    VLRPluginResult getFileForURL(const VLRFilesystemURL& directoryURL,
                                  const std::optional<std::string>& requestedPath,
                                  const Json& options) override;
    VLRPluginResult getParentForURL(const VLRFilesystemURL& url) override;
    VLRPluginResult setMetadataForURL(const VLRFilesystemURL& url, const Json& metadata) override;
    VLRPluginResult removeFileAtURL(const VLRFilesystemURL& url) override;
    VLRPluginResult recursiveRemoveFileAtURL(const VLRFilesystemURL& url) override;
    VLRPluginResult readEntriesAtURL(const VLRFilesystemURL& url) override;
    VLRPluginResult truncateFileAtURL(const VLRFilesystemURL& url,
                                      std::uint64_t atPosition) override;
    VLRPluginResult writeToFileAtURL(const VLRFilesystemURL& url,
                                     std::span<const std::uint8_t> data, bool append) override;
    void copyFileToURL(const VLRFilesystemURL& destinationURL, const std::string& newName,
                       const std::shared_ptr<VLRFileSystem>& sourceFileSystem,
                       const VLRFilesystemURL& sourceURL, bool copy,
                       VLRResultCompletion callback) override;
    // A range with end - start above 0 reads that many bytes; any other reads to the end.
    void readFileAtURL(const VLRFilesystemURL& url, std::int64_t start, std::int64_t end,
                       VLRReadCompletion callback) override;
    void getFileMetadataForURL(const VLRFilesystemURL& url, VLRResultCompletion callback) override;
    std::optional<VLRFileEntry> makeEntryForLocalURL(const VLRFilesystemURL& url) override;
    VLRFileEntry makeEntryForPath(const std::string& fullPath, bool isDirectory) override;

    std::string name() const override;
    void setName(std::string name) override;
    VLRUrlTransformer urlTransformer() const override;
    void setUrlTransformer(VLRUrlTransformer transformer) override;

    // VLRFilesystemPathForURL: only a name for the asset, no file of this system.
    std::optional<std::string> filesystemPathForURL(const VLRFilesystemURL& url) const override;

    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);

  private:
    mutable std::mutex mutex_;  // name_ and urlTransformer_
    std::string name_;
    VLRUrlTransformer urlTransformer_;
    ByteReader byteReader_;
};

}  // namespace vellora
