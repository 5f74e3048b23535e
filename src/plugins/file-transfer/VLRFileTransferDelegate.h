#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/net/HTTPTask.h"
#include "platform/net/URLProtocol.h"
#include "plugins/file-transfer/VLRFileTransferEntityLengthRequest.h"
#include "shell/VLRPluginResult.h"

namespace vellora {

class VLRFile;
class VLRFileTransfer;
class VLRCommandDelegate;

// One running upload or download: receives the connection's events, writes a download
// into its target, and answers its callback with progress and exactly one final result.
// Main thread only.
class VLRFileTransferDelegate : public std::enable_shared_from_this<VLRFileTransferDelegate> {
  public:
    static constexpr std::int32_t kUpload = 1;
    static constexpr std::int32_t kDownload = 2;

    bool trustAllHosts = false;
    bool chunkedMode = true;
    std::int32_t direction = kUpload;
    std::int32_t responseCode = 0;
    std::string callbackId;
    std::shared_ptr<platform::HTTPTask> connection;
    std::string source;
    std::string target;
    Bytes responseData;
    Json responseHeaders = Json::object();
    std::weak_ptr<VLRFileTransfer> command;
    std::weak_ptr<VLRCommandDelegate> commandDelegate;
    std::int64_t bytesTransfered = 0;
    std::int64_t bytesExpected = -1;
    std::string objectId;
    std::FILE* targetFileHandle = nullptr;
    std::weak_ptr<VLRFile> filePlugin;
    std::optional<platform::URL> targetURL;
    std::string mimeType;
    std::unique_ptr<VLRFileTransferEntityLengthRequest> entityLengthRequest;
    // The most response bytes kept in memory (an upload's answer, a failed download's body).
    std::uint64_t maxResponseSize = 0;

    // The folder of partial downloads: the sandbox's temporary folder, never listed among
    // the application's files. What a killed process left there goes at start-up.
    static std::filesystem::path partialFolder();
    static void removeStalePartials();

    VLRFileTransferDelegate() = default;
    ~VLRFileTransferDelegate();
    VLRFileTransferDelegate(const VLRFileTransferDelegate&) = delete;
    VLRFileTransferDelegate& operator=(const VLRFileTransferDelegate&) = delete;

    // Starts the connection with this delegate receiving its events.
    void start(platform::HTTPTask::Request request);

    // Stops the transfer without telling script (reset, dispose, abort before its reply).
    void cancelTransfer();
    // Ends a download whose target cannot be written: IOError with code 1.
    void cancelTransferWithError(const std::string& errorMessage);
    // The platform path of the download target, when it has one.
    std::optional<std::filesystem::path> targetFilePath() const;
    // Deletes what this download wrote; an existing target is left as it was.
    void removeTargetFile();
    void updateBytesExpected(std::int64_t expected);
    void updateProgress();

    // Sends the final reply unless one was sent; later ones are dropped.
    void sendFinal(const VLRPluginResult& result);
    bool answered() const { return answered_; }

    static std::int64_t expectedLengthOf(const platform::HTTPURLResponse& response);
    static bool sameHeaderName(std::string_view a, std::string_view b);

  private:
    void didReceiveResponse(const platform::HTTPURLResponse& response);
    bool didReceiveData(const platform::HTTPURLResponse& response, const std::uint8_t* data,
                        std::size_t size);
    void didSendBodyData(std::uint64_t totalBytesWritten, std::uint64_t totalBytesExpected);
    void didComplete(platform::HTTPTask::Result& result);
    void connectionDidFinishLoading();
    void didFailWithError(const platform::NetworkError& error);

    // Opens the partial file beside the target for a 2xx download; false with
    // ioErrorMessage_ set when it cannot be made.
    bool beginTarget();
    void sendProgress(bool lengthComputable, std::int64_t loaded, std::int64_t total);
    void removeFromActiveTransfers();
    std::string responseText() const;

    // A private scheme (a file system URL) is answered by its URL protocol, not the network.
    void startWithProtocol(const platform::URLRequest& request);
    friend class VLRFileTransferProtocolClient;

    std::shared_ptr<platform::URLProtocol> protocol_;
    std::shared_ptr<VLRFileTransferDelegate> keepAlive_;
    platform::HTTPTask::Request request_{platform::URL::fileURLWithPath("/")};
    std::optional<std::filesystem::path> partialPath_;
    std::optional<std::string> ioErrorMessage_;
    // Why the transfer failed on this side while the connection was still fine.
    std::optional<platform::NetworkError> failure_;
    bool targetBegun_ = false;
    bool cancelled_ = false;
    bool answered_ = false;
    bool entityLengthKnown_ = false;
    std::uint64_t bodyBytesSent_ = 0;
};

}  // namespace vellora
