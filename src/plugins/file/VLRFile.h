#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"
#include "plugins/file/VLRFileEntry.h"
#include "plugins/file/VLRFileSystem.h"
#include "plugins/file/VLRFilesystemURL.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPlugin.h"

namespace vellora {

class VLRCommandDelegate;
class VLRPluginResult;

// The file plug-in: a registry of named file systems rooted in the sandbox, the script
// actions over them, and the look-ups other plug-ins use to resolve files.
class VLRFile : public VLRPlugin {
  public:
    void pluginInitialize() override;

    // Script actions.
    void requestFileSystem(const VLRInvokedUrlCommand& command);
    void requestAllFileSystems(const VLRInvokedUrlCommand& command);
    void requestAllPaths(const VLRInvokedUrlCommand& command);
    void resolveLocalFileSystemURI(const VLRInvokedUrlCommand& command);
    void getFile(const VLRInvokedUrlCommand& command);
    void getDirectory(const VLRInvokedUrlCommand& command);
    void getParent(const VLRInvokedUrlCommand& command);
    void setMetadata(const VLRInvokedUrlCommand& command);
    void remove(const VLRInvokedUrlCommand& command);
    void removeRecursively(const VLRInvokedUrlCommand& command);
    void copyTo(const VLRInvokedUrlCommand& command);
    void moveTo(const VLRInvokedUrlCommand& command);
    void getFileMetadata(const VLRInvokedUrlCommand& command);
    void readEntries(const VLRInvokedUrlCommand& command);
    void readAsText(const VLRInvokedUrlCommand& command);
    void readAsDataURL(const VLRInvokedUrlCommand& command);
    void readAsArrayBuffer(const VLRInvokedUrlCommand& command);
    void readAsBinaryString(const VLRInvokedUrlCommand& command);
    void truncate(const VLRInvokedUrlCommand& command);
    void write(const VLRInvokedUrlCommand& command);
    void testFileExists(const VLRInvokedUrlCommand& command);
    void testDirectoryExists(const VLRInvokedUrlCommand& command);
    void getFreeDiskSpace(const VLRInvokedUrlCommand& command);
    void _getLocalFilesystemPath(const VLRInvokedUrlCommand& command);

    // The file plug-in of the process (the last one initialised), if it still lives.
    static std::shared_ptr<VLRFile> filePlugin();
    // For another plug-in: the "File" service of its command delegate, else filePlugin().
    static std::shared_ptr<VLRFile> from(const std::shared_ptr<VLRCommandDelegate>& delegate);

    // For other plug-ins.
    void registerFilesystem(std::shared_ptr<VLRFileSystem> fileSystem);
    std::shared_ptr<VLRFileSystem> fileSystemByName(std::string_view name) const;
    std::shared_ptr<VLRFileSystem> filesystemForURL(const VLRFilesystemURL& url) const;
    std::optional<VLRFilesystemURL> fileSystemURLforArg(std::string_view urlArg) const;
    // The URL with the shortest full path among the file systems holding the path.
    std::optional<VLRFilesystemURL> fileSystemURLforLocalPath(std::string_view localPath) const;
    std::optional<std::string> filesystemPathForURL(const VLRFilesystemURL& url) const;
    std::optional<VLRFileEntry> makeEntryForURL(const platform::URL& url) const;
    std::optional<VLRFileEntry> makeEntryForLocalURL(const VLRFilesystemURL& url) const;
    std::optional<VLRFileEntry> makeEntryForPath(const std::string& fullPath,
                                                 std::string_view fileSystemName,
                                                 bool isDirectory) const;
    std::optional<VLRFileEntry> getDirectoryEntry(const std::string& localPath,
                                                  bool isDirectory) const;
    static std::optional<std::string> getMimeTypeFromPath(const std::optional<std::string>& path);

    const std::vector<std::shared_ptr<VLRFileSystem>>& fileSystems() const { return fileSystems_; }
    const std::string& rootDocsPath() const { return rootDocsPath_; }
    const std::string& appLibraryPath() const { return appLibraryPath_; }
    const std::string& appTempPath() const { return appTempPath_; }

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    enum class ReadKind { Text, DataURL, ArrayBuffer, BinaryString };

    // Answers one command exactly once: a second answer is dropped, and work that fails
    // before it answered answers with an error instead of leaving the page waiting.
    struct Answer {
        std::shared_ptr<const VLRFile> plugin;
        VLRInvokedUrlCommand command;
        std::shared_ptr<std::atomic<bool>> answered;

        void operator()(const VLRPluginResult& result) const;
        void guard(const std::function<void()>& work) const;
    };
    Answer answerFor(const VLRInvokedUrlCommand& command) const;
    // Runs on the shared background queue; a failure there is logged and answered.
    void inBackground(const Answer& answer, std::function<void()> work) const;
    std::optional<VLRFilesystemURL> urlArgument(const VLRInvokedUrlCommand& command,
                                                std::size_t index) const;
    Json preference(std::string_view name) const;
    void getFileOrDirectory(const VLRInvokedUrlCommand& command, bool directory);
    void removeItem(const VLRInvokedUrlCommand& command, bool recursive);
    void copyOrMove(const VLRInvokedUrlCommand& command, bool copy);
    void read(const VLRInvokedUrlCommand& command, ReadKind kind);
    static void answerRead(const Answer& answer, ReadKind kind,
                           std::optional<std::vector<std::uint8_t>> bytes,
                           const std::string& mimeType, std::int32_t code);
    // Whether the URL names the root folder of any registered local file system.
    bool isAFileSystemRoot(const VLRFilesystemURL& url) const;
    // Free bytes of the volume holding the documents directory, when known.
    std::optional<std::uint64_t> freeDiskSpace() const;

    std::vector<std::shared_ptr<VLRFileSystem>> fileSystems_;
    std::string rootDocsPath_;
    std::string appLibraryPath_;
    std::string appTempPath_;
};

}  // namespace vellora
