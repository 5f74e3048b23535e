#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/net/ConnectionPool.h"
#include "platform/net/HTTPTask.h"
#include "plugins/file-transfer/VLRFileTransferErrorCode.h"
#include "shell/VLRPlugin.h"

namespace vellora {

class VLRFile;
class VLRFileTransferDelegate;

// Uploads files from the sandbox to HTTP servers (multipart or raw) and downloads
// resources into the file systems, with progress and abort. Each running transfer is a
// VLRFileTransferDelegate in activeTransfers under the page's transfer id.
class VLRFileTransfer : public VLRPlugin {
  public:
    // The upload's source: bytes already in memory, or a file streamed while it is sent.
    struct FileData {
        std::optional<Bytes> bytes;
        std::filesystem::path file;
        std::uint64_t length = 0;
    };

    static constexpr const char* kFormBoundary = "+++++org.tulvek.vellora.formBoundary";

    void pluginInitialize() override;
    void onReset() override;
    // Transfers still running are stopped; each answers its callback with code 4.
    void dispose() override;

    void upload(const VLRInvokedUrlCommand& command);
    void download(const VLRInvokedUrlCommand& command);
    void abort(const VLRInvokedUrlCommand& command);

    static Json createFileTransferError(VLRFileTransferErrorCode code,
                                        const std::optional<std::string>& source,
                                        const std::optional<std::string>& target);
    static Json createFileTransferErrorAndHttpStatus(VLRFileTransferErrorCode code,
                                                     const std::optional<std::string>& source,
                                                     const std::optional<std::string>& target,
                                                     int httpStatus,
                                                     const std::optional<std::string>& body);
    // Adds the page's headers; false (nothing changed) when a name or value could end the
    // header line early.
    static bool applyRequestHeaders(const Json& headers, platform::HTTPTask::Request& request);

    // The multipart pieces around the file; empty when multipart is off.
    struct Body {
        Bytes beforeFile;
        Bytes afterFile;
    };
    static Body multipartPieces(const Json& params, const std::string& fileKey,
                                const std::string& fileName, const std::string& mimeType,
                                std::uint64_t fileLength);

    std::size_t activeTransferCount() const;
    void removeTransfer(const std::string& objectId, const VLRFileTransferDelegate* delegate);

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void fileDataForUploadCommand(const VLRInvokedUrlCommand& command,
                                  const std::function<void(std::optional<FileData>)>& next);
    // A platform path inside what the application may read; streamed while it is sent.
    void fileDataForPath(const VLRInvokedUrlCommand& command, const std::string& path,
                         const std::function<void(std::optional<FileData>)>& next);
    std::optional<platform::HTTPTask::Request> requestForUploadCommand(
        const VLRInvokedUrlCommand& command, const FileData& fileData);
    std::shared_ptr<VLRFileTransferDelegate> delegateForUploadCommand(
        const VLRInvokedUrlCommand& command);
    void uploadData(const FileData& fileData, const VLRInvokedUrlCommand& command);
    void answerMissingId(const VLRInvokedUrlCommand& command);
    void replyError(const VLRInvokedUrlCommand& command, const Json& error);
    void addTransfer(const std::shared_ptr<VLRFileTransferDelegate>& delegate);
    void stopAll(bool answer);
    // The client certificate set on the HTTP plug-in (service "Http"), a pool shared by
    // the transfers that show it and keep the system's trust, and the response limit.
    void prepareTransport(platform::HTTPTask::Request& request, VLRFileTransferDelegate& delegate);

    std::shared_ptr<platform::ConnectionPool> connectionPool_;
    std::shared_ptr<const platform::ClientCredential> poolCredential_;

    mutable std::recursive_mutex activeTransfersLock_;
    std::map<std::string, std::shared_ptr<VLRFileTransferDelegate>> activeTransfers_;
};

}  // namespace vellora
