#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/SandboxAccess.h"
#include "plugins/file/VLRFileErrorCode.h"
#include "plugins/file/VLRFileSystem.h"
#include "plugins/file/VLRFilesystemPathForURL.h"
#include "plugins/file/VLRURLforFilesystemPath.h"

namespace vellora {

// A file system rooted in a real directory ("temporary", "persistent", "documents"...).
// Maps full paths inside it ("/a/b", "" for the root, possibly with "?query") to
// platform paths below fsRoot. Whatever the root, an item is reached only as the
// sandbox rule allows (the security error otherwise), and a read-only file system
// refuses every change.
class VLRLocalFilesystem : public VLRFileSystem,
                           public VLRFilesystemPathForURL,
                           public VLRURLforFilesystemPath,
                           public std::enable_shared_from_this<VLRLocalFilesystem> {
  public:
    // initWithName:root: trailing "/" of the root are dropped ("/" itself stays).
    // Without an access rule, the running application's applies at each call.
    VLRLocalFilesystem(std::string name, std::string root, bool readOnly = false,
                       std::optional<platform::SandboxAccess> access = std::nullopt);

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
    // Checks the position against the file before anything changes, and leaves the file
    // as it was when the bytes cannot all be written.
    VLRPluginResult writeAtPosition(const VLRFilesystemURL& url, std::span<const std::uint8_t> data,
                                    std::uint64_t position) override;
    void copyFileToURL(const VLRFilesystemURL& destinationURL, const std::string& newName,
                       const std::shared_ptr<VLRFileSystem>& sourceFileSystem,
                       const VLRFilesystemURL& sourceURL, bool copy,
                       VLRResultCompletion callback) override;
    void readFileAtURL(const VLRFilesystemURL& url, std::int64_t start, std::int64_t end,
                       VLRReadCompletion callback) override;
    void getFileMetadataForURL(const VLRFilesystemURL& url, VLRResultCompletion callback) override;
    std::optional<VLRFileEntry> makeEntryForLocalURL(const VLRFilesystemURL& url) override;
    VLRFileEntry makeEntryForPath(const std::string& fullPath, bool isDirectory) override;

    std::string name() const override;
    void setName(std::string name) override;
    VLRUrlTransformer urlTransformer() const override;
    void setUrlTransformer(VLRUrlTransformer transformer) override;

    // VLRFilesystemPathForURL, VLRURLforFilesystemPath
    std::optional<std::string> filesystemPathForURL(const VLRFilesystemURL& url) const override;
    std::optional<VLRFilesystemURL> URLforFilesystemPath(
        const std::string& absolutePath) const override;

    const std::string& fsRoot() const { return fsRoot_; }
    bool readOnly() const { return readOnly_; }

    static std::string stripQueryParametersFromPath(std::string_view path);
    // The query dropped, ".." parts resolved inside the file system, then below fsRoot.
    std::string filesystemPathForFullPath(std::string_view fullPath) const;
    // Nothing when the path is not fsRoot or below it; for the root "/" the path itself.
    std::optional<std::string> fullPathForFileSystemPath(std::string_view absolutePath) const;
    std::optional<VLRFilesystemURL> URLforFullPath(
        const std::optional<std::string>& fullPath) const;
    // ".." removes the component before it and never climbs above the start; "." stays.
    static std::string normalizePath(std::string_view path);
    static bool valueForKeyIsNumber(const Json& dictionary, std::string_view key);
    // Whether a directory at source may be copied or moved to destination (not into
    // itself nor below itself).
    static bool canCopyMoveSrc(std::string_view source, std::string_view destination);
    // MIME type for reads: the registry's type of the extension, then the fixed
    // fallbacks for m4a audio, wav and css.
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);
    // MIME type for metadata: nothing for a missing item, "application/octet-stream"
    // when the extension has no type.
    std::optional<std::string> mimeTypeForFileAtPath(const std::string& absolutePath) const;

    // Foundation's file error code for a host error number (4 or 260 no such file,
    // 513 no write permission, 640 no space, 263 too large, 256 read failure, 512 other
    // write failure); reading selects the read codes.
    static int foundationErrorCode(int errorNumber, bool reading);
    // What a failed copy or move reports to script for a Foundation code.
    static VLRFileErrorCode fileErrorForCopyMoveFailure(int foundationCode);
    // The largest block one read allocates.
    static constexpr std::uint64_t kMaxReadLength = std::uint64_t{1} << 30;

    // What an operation does to the item a URL names.
    enum class Use {
        Read,   // its contents or attributes
        Write,  // its contents or attributes, changed
        Entry,  // its directory entry: created, removed or renamed
    };
    // The platform path of the URL when this use of it is allowed, else the file error:
    // Encoding for a NUL byte or text that is not UTF-8, Security outside the sandbox
    // rule, NoModificationAllowed for a change of something read-only.
    struct Checked {
        std::string path;
        VLRFileErrorCode error = VLRFileErrorCode::NotFound;
        bool ok = false;
    };
    Checked checkedPath(const VLRFilesystemURL& url, Use use) const;
    Checked checkedPlatformPath(std::string path, Use use) const;

  private:
    VLRPluginResult doRemove(const std::string& absolutePath);
    VLRPluginResult removeChecked(const VLRFilesystemURL& url, bool recursive);
    std::string nativeURLForPath(const std::string& absolutePath) const;
    platform::SandboxAccess access() const;

    mutable std::mutex mutex_;  // name_ and urlTransformer_
    std::string name_;
    std::string fsRoot_;
    bool readOnly_ = false;
    std::optional<platform::SandboxAccess> access_;
    VLRUrlTransformer urlTransformer_;
};

}  // namespace vellora
