#include "plugins/file-transfer/VLRFileTransferDelegate.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/net/URLProtocolClient.h"
#include "plugins/file-transfer/VLRFileTransfer.h"
#include "plugins/file/VLRFile.h"
#include "plugins/file/VLRFilesystemURL.h"
#include "shell/VLRCommandDelegate.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::HTTPTask;
using platform::HTTPURLResponse;
using platform::Log;
using S = VLRCommandStatus;
using Code = VLRFileTransferErrorCode;

bool isSuccess(int status) {
    return status >= 200 && status < 300;
}

// Checks strictly, because the result decides whether a body can go into a JSON reply as it is. An
// empty body counts as valid.
bool isValidUtf8(const Bytes& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t c = bytes[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte's high bits give the number of continuation bytes, and its low bits start
        // the code point. A stray continuation byte such as 0x80 matches no pattern and is
        // refused.
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the buffer is invalid; this check also keeps the loop
        // below inside the buffer.
        if (i + extra >= bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // Smallest code point allowed for each count of continuation bytes. It refuses overlong
        // forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values above 0x10FFFF are
        // refused too.
        const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Maps each byte to the code point of the same value, so any input yields valid UTF-8. For example
// 0xE9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
std::string latin1ToUtf8(const Bytes& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const std::uint8_t c : bytes) {
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

}  // namespace

// Hands what a URL protocol reports, from any thread, to the delegate on the main
// thread in the order it came.
class VLRFileTransferProtocolClient : public platform::URLProtocolClient {
  public:
    explicit VLRFileTransferProtocolClient(std::weak_ptr<VLRFileTransferDelegate> delegate)
        : delegate_(std::move(delegate)) {}

    void didReceiveResponse(const HTTPURLResponse& response,
                            platform::URLCacheStoragePolicy) override {
        post([response](VLRFileTransferDelegate& transfer, std::optional<HTTPURLResponse>& head) {
            head = response;
            transfer.didReceiveResponse(response);
        });
    }
    void didLoadData(std::vector<std::uint8_t> data) override {
        post([data = std::move(data)](VLRFileTransferDelegate& transfer,
                                      std::optional<HTTPURLResponse>& head) {
            // Data before any response has no status to decide between file and memory, so it is
            // dropped.
            if (!head) {
                return;
            }
            // A refused chunk ends the transfer here. didComplete then reports the stored file
            // error, or does nothing if the transfer was already cancelled or answered.
            if (!transfer.didReceiveData(*head, data.data(), data.size())) {
                HTTPTask::Result result;
                result.response = head;
                transfer.didComplete(result);
                return;
            }
            transfer.updateProgress();
        });
    }
    void didFinishLoading() override {
        post([](VLRFileTransferDelegate& transfer, std::optional<HTTPURLResponse>& head) {
            HTTPTask::Result result;
            result.response = head;
            transfer.didComplete(result);
        });
    }
    void didFailWithError(const std::string& description) override {
        post([description](VLRFileTransferDelegate& transfer, std::optional<HTTPURLResponse>&) {
            HTTPTask::Result result;
            // The failure is passed on without a response; the delegate still has the status code
            // it stored earlier, if one arrived.
            result.error = platform::NetworkError{platform::NetworkErrorKind::Unknown, description};
            transfer.didComplete(result);
        });
    }

  private:
    // Captures the weak delegate and the shared head rather than this, so a queued event stays
    // valid after the client is destroyed. Events for a delegate that is gone are skipped.
    void post(
        std::function<void(VLRFileTransferDelegate&, std::optional<HTTPURLResponse>&)> event) {
        platform::MainQueue::post([delegate = delegate_, head = head_, event = std::move(event)] {
            if (const auto transfer = delegate.lock()) {
                event(*transfer, *head);
            }
        });
    }

    std::weak_ptr<VLRFileTransferDelegate> delegate_;
    // The response seen so far, shared by the queued events. It is read and written only inside
    // those main queue tasks, so it needs no lock.
    std::shared_ptr<std::optional<HTTPURLResponse>> head_ =
        std::make_shared<std::optional<HTTPURLResponse>>();
};

void VLRFileTransferDelegate::startWithProtocol(const platform::URLRequest& request) {
    auto client = std::make_shared<VLRFileTransferProtocolClient>(weak_from_this());
    protocol_ = platform::URLProtocol::protocolForRequest(request, client);
    // The protocol's client only watches the delegate: it lives until it answered.
    keepAlive_ = shared_from_this();
    // Reported through didComplete like any other failure, which also releases the keepAlive_
    // reference set just above.
    if (!protocol_) {
        HTTPTask::Result result;
        result.error = platform::NetworkError{platform::NetworkErrorKind::UnsupportedURL,
                                              "No handler can load the URL."};
        didComplete(result);
        return;
    }
    protocol_->startLoading();
}

bool VLRFileTransferDelegate::sameHeaderName(std::string_view a, std::string_view b) {
    // The size test must come first: std::equal reads as many characters from b as a has. The
    // casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns -1 when the length is absent or unusable. The first Content-Length field decides, even
// if a later one would parse.
std::int64_t VLRFileTransferDelegate::expectedLengthOf(const HTTPURLResponse& response) {
    for (const auto& [name, value] : response.headerFields) {
        if (sameHeaderName(name, "Content-Length")) {
            // Digits only, so signs and spaces are refused. At most 18 digits are accepted because
            // any such number fits in 64 signed bits, which keeps std::stoll from throwing.
            if (value.empty() ||
                !std::all_of(value.begin(), value.end(),
                             [](unsigned char c) { return std::isdigit(c); }) ||
                value.size() > 18) {
                return -1;
            }
            return std::stoll(value);
        }
    }
    return -1;
}

// Covers a delegate destroyed before it finished: its partial file is closed and deleted. After a
// successful download there is nothing left to remove.
VLRFileTransferDelegate::~VLRFileTransferDelegate() {
    removeTargetFile();
}

void VLRFileTransferDelegate::start(HTTPTask::Request request) {
    if (trustAllHosts) {
        Log::format(
            "Warning: file transfer with trustAllHosts: the certificate of {} is not "
            "checked.",
            request.url.host().value_or(""));
        request.serverTrustHandler = [](const platform::ServerTrust&) { return true; };
    }
    // The sink and the event callbacks hold the delegate weakly, since the delegate owns the
    // connection that holds them. Once it is gone, the sink answers false.
    std::weak_ptr<VLRFileTransferDelegate> weak = shared_from_this();
    request.bodySink = [weak](const HTTPURLResponse& response, const std::uint8_t* data,
                              std::size_t size) {
        const auto self = weak.lock();
        return self ? self->didReceiveData(response, data, size) : false;
    };
    // Uploads skip this branch. The protocol request takes over the URL and headers but not the
    // sink, because the protocol's client delivers the data instead.
    if (direction == kDownload) {
        platform::URLRequest protocolRequest(request.url);
        protocolRequest.headers.insert(request.headers.begin(), request.headers.end());
        if (platform::URLProtocol::classForRequest(protocolRequest)) {
            startWithProtocol(protocolRequest);
            return;
        }
    }
    // Kept as the template for a later HEAD request, so the upload body and the sink are dropped
    // from the copy. It must be taken before the request is moved into the task, and after the
    // trust handler is set so that the copy carries it.
    request_ = request;
    request_.body.reset();
    request_.bodySink = nullptr;

    HTTPTask::Callbacks callbacks;
    callbacks.didReceiveResponse = [weak](const HTTPURLResponse& response) {
        if (const auto self = weak.lock()) {
            self->didReceiveResponse(response);
        }
    };
    callbacks.didSendBodyData = [weak](std::uint64_t sent, std::uint64_t total) {
        if (const auto self = weak.lock()) {
            self->didSendBodyData(sent, total);
        }
    };
    callbacks.didReceiveData = [weak](std::uint64_t, std::uint64_t) {
        if (const auto self = weak.lock()) {
            self->updateProgress();
        }
    };
    // The completion holds the delegate: a transfer lives until it has answered.
    callbacks.didComplete = [self = shared_from_this()](HTTPTask::Result& result) {
        self->didComplete(result);
    };
    connection = HTTPTask::start(std::move(request), std::move(callbacks));
}

// Script gets one final result however many paths end the transfer. If the command delegate is
// gone, the result is lost but the transfer still counts as answered.
void VLRFileTransferDelegate::sendFinal(const VLRPluginResult& result) {
    if (answered_) {
        return;
    }
    answered_ = true;
    // keepAlive_ may be the last reference to this object. Moving it into a local delays
    // destruction until the function returns, so the member accesses below stay valid.
    const auto keepAlive = std::move(keepAlive_);
    if (entityLengthRequest) {
        entityLengthRequest->cancel();
    }
    if (const auto delegate = commandDelegate.lock()) {
        delegate->sendPluginResult(result, callbackId);
    }
}

void VLRFileTransferDelegate::sendProgress(bool lengthComputable, std::int64_t loaded,
                                           std::int64_t total) {
    if (answered_ || cancelled_) {
        return;
    }
    VLRPluginResult result(
        S::OK, Json{{"lengthComputable", lengthComputable}, {"loaded", loaded}, {"total", total}});
    // Without this flag the progress result would count as the last one for the callback, and the
    // final reply could not follow.
    result.setKeepCallback(true);
    if (const auto delegate = commandDelegate.lock()) {
        delegate->sendPluginResult(result, callbackId);
    }
}

void VLRFileTransferDelegate::removeFromActiveTransfers() {
    if (const auto plugin = command.lock()) {
        plugin->removeTransfer(objectId, this);
    }
}

// Accepts three forms of target: a vlrfile: URL that names a file system, mapped by the file
// plugin; an absolute path; and a file URL. Anything else, or a missing file plugin for the first
// form, gives no path.
std::optional<fs::path> VLRFileTransferDelegate::targetFilePath() const {
    if (target.starts_with("vlrfile:")) {
        const VLRFilesystemURL url(target);
        if (url.fileSystemName()) {
            const auto file = filePlugin.lock();
            const auto path = file ? file->filesystemPathForURL(url) : std::nullopt;
            return path ? std::optional<fs::path>(*path) : std::nullopt;
        }
    }
    if (target.starts_with("/")) {
        return fs::path(target);
    }
    if (const auto url = platform::URL::URLWithString(target); url && url->isFileURL()) {
        return url->filePath();
    }
    return std::nullopt;
}

bool VLRFileTransferDelegate::beginTarget() {
    if (targetBegun_) {
        return targetFileHandle != nullptr;
    }
    targetBegun_ = true;
    const auto path = targetFilePath();
    const auto resolved = path ? platform::SandboxAccess::resolve(*path) : std::nullopt;
    if (!resolved || !platform::SandboxAccess::current().mayWrite(*resolved)) {
        ioErrorMessage_ = "Could not create target file";
        return false;
    }
    std::error_code error;
    fs::create_directories(resolved->parent_path(), error);
    if (error) {
        ioErrorMessage_ = "Could not create path to save downloaded file: " + error.message();
        return false;
    }
    // The body goes to a partial file and replaces the target only when whole.
    const fs::path folder = partialFolder();
    fs::create_directories(folder, error);
    std::string pattern = (folder / "transfer-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        ioErrorMessage_ = "Could not create target file";
        return false;
    }
    partialPath_ = fs::path(pattern);
    targetFileHandle = ::fdopen(fd, "wb");
    if (targetFileHandle == nullptr) {
        ::close(fd);
        ioErrorMessage_ = "Could not open target file for writing";
        return false;
    }
    return true;
}

fs::path VLRFileTransferDelegate::partialFolder() {
    return platform::Sandbox::current().tmp();
}

void VLRFileTransferDelegate::removeStalePartials() {
    std::error_code error;
    for (fs::directory_iterator it(partialFolder(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == 15 && name.starts_with("transfer-") && it->is_regular_file(error)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// Moves the whole download over its target: a rename, or where the temporary folder is on
// another file system a copy beside the target renamed over it, so the target is always
// whole or untouched.
static bool moveIntoPlace(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) {
        return true;
    }
    std::string pattern =
        (to.parent_path() / ("." + to.filename().string() + ".part-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    const fs::path beside(pattern);
    fs::copy_file(from, beside, fs::copy_options::overwrite_existing, error);
    if (!error) {
        fs::rename(beside, to, error);
    }
    std::error_code ignored;
    fs::remove(beside, ignored);
    fs::remove(from, ignored);
    return !error;
}

// May be called repeatedly, as both members are cleared after use. Removal errors are ignored
// because callers have nothing better to report.
void VLRFileTransferDelegate::removeTargetFile() {
    if (targetFileHandle != nullptr) {
        std::fclose(targetFileHandle);
        targetFileHandle = nullptr;
    }
    if (partialPath_) {
        std::error_code ignored;
        fs::remove(*partialPath_, ignored);
        partialPath_.reset();
    }
}

void VLRFileTransferDelegate::didReceiveResponse(const HTTPURLResponse& response) {
    if (answered_ || cancelled_) {
        return;
    }
    responseCode = response.statusCode;
    bytesExpected = expectedLengthOf(response);
    // Starts afresh for each response, so fields of an earlier one do not linger. When a name
    // repeats with the same spelling, the last value stays.
    responseHeaders = Json::object();
    for (const auto& [name, value] : response.headerFields) {
        responseHeaders[name] = value;
        if (sameHeaderName(name, "Content-Type")) {
            // Drops parameters: "text/html; charset=utf-8" is stored as "text/html". Without a
            // semicolon, find returns npos and the whole value is kept.
            mimeType = value.substr(0, value.find(';'));
        }
    }
    // Only a server can be asked for a length; a private scheme answers no HEAD.
    if (connection && direction == kDownload && responseCode == 200 && bytesExpected == -1 &&
        !entityLengthRequest && !entityLengthKnown_) {
        entityLengthRequest =
            std::make_unique<VLRFileTransferEntityLengthRequest>(request_, shared_from_this());
    }
    // Opening the target now, not at the first chunk, means a 2xx download with an empty body
    // still produces a file.
    if (direction == kDownload && isSuccess(responseCode) && !beginTarget()) {
        cancelTransferWithError(ioErrorMessage_.value_or("Could not create target file"));
    }
}

bool VLRFileTransferDelegate::didReceiveData(const HTTPURLResponse& response,
                                             const std::uint8_t* data, std::size_t size) {
    if (answered_ || cancelled_) {
        return false;
    }
    bytesTransfered += static_cast<std::int64_t>(size);
    if (direction == kDownload && isSuccess(response.statusCode)) {
        if (!beginTarget()) {
            return false;
        }
        if (std::fwrite(data, 1, size, targetFileHandle) != size) {
            ioErrorMessage_ = "Could not write the downloaded data to the target file";
            return false;
        }
        return true;
    }
    if (maxResponseSize > 0 && responseData.size() + size > maxResponseSize) {
        failure_ = platform::NetworkError{
            platform::NetworkErrorKind::ResponseTooLarge,
            "The response is larger than the limit for responses kept in memory."};
        Bytes().swap(responseData);
        return false;
    }
    responseData.insert(responseData.end(), data, data + size);
    return true;
}

// The first call wins. The HEAD request can report a length or, failing that, -1; either way the
// progress held back so far is sent at once.
void VLRFileTransferDelegate::updateBytesExpected(std::int64_t expected) {
    if (answered_ || cancelled_ || entityLengthKnown_) {
        return;
    }
    entityLengthKnown_ = true;
    bytesExpected = expected;
    updateProgress();
}

void VLRFileTransferDelegate::updateProgress() {
    if (direction != kDownload) {
        return;
    }
    // While the HEAD request is outstanding, progress waits, so that script does not first see an
    // unknown total and then a known one.
    if (bytesExpected == -1 && entityLengthRequest && !entityLengthKnown_) {
        return;
    }
    sendProgress(bytesExpected != -1, bytesTransfered, bytesExpected);
}

void VLRFileTransferDelegate::didSendBodyData(std::uint64_t totalBytesWritten,
                                              std::uint64_t totalBytesExpected) {
    if (direction == kUpload) {
        sendProgress(true, static_cast<std::int64_t>(totalBytesWritten),
                     static_cast<std::int64_t>(totalBytesExpected));
    }
    // The last count is what a successful upload reports as bytesSent.
    bodyBytesSent_ = totalBytesWritten;
}

std::string VLRFileTransferDelegate::responseText() const {
    if (isValidUtf8(responseData)) {
        return std::string(responseData.begin(), responseData.end());
    }
    // Bytes that are not UTF-8 are read as Latin-1, so the text placed in the JSON reply is valid
    // in either case.
    return latin1ToUtf8(responseData);
}

void VLRFileTransferDelegate::didComplete(HTTPTask::Result& result) {
    if (answered_ || cancelled_) {
        return;
    }
    if (ioErrorMessage_) {
        cancelTransferWithError(*ioErrorMessage_);
        return;
    }
    if (failure_) {
        didFailWithError(*failure_);
        return;
    }
    if (result.error) {
        didFailWithError(*result.error);
        return;
    }
    connectionDidFinishLoading();
}

void VLRFileTransferDelegate::connectionDidFinishLoading() {
    Log::format("File Transfer Finished with response code {}", responseCode);
    const std::string text = responseText();
    if (direction == kUpload) {
        if (isSuccess(responseCode)) {
            Json message = Json::object();
            message["response"] = text;
            message["headers"] = responseHeaders;
            message["bytesSent"] = static_cast<std::int64_t>(bodyBytesSent_);
            message["responseCode"] = responseCode;
            removeFromActiveTransfers();
            sendFinal(VLRPluginResult(S::OK, message));
        } else {
            const Json error = VLRFileTransfer::createFileTransferErrorAndHttpStatus(
                Code::Connection, source, target, responseCode, text);
            Log::format("FileTransferError {}", error.dump());
            removeFromActiveTransfers();
            sendFinal(VLRPluginResult(S::Error, error));
        }
        return;
    }
    if (targetFileHandle != nullptr) {
        const bool flushed =
            std::fflush(targetFileHandle) == 0 && ::fsync(::fileno(targetFileHandle)) == 0;
        const bool closed = std::fclose(targetFileHandle) == 0;
        targetFileHandle = nullptr;
        const auto destination = targetFilePath();
        const auto resolved =
            destination ? platform::SandboxAccess::resolve(*destination) : std::nullopt;
        std::error_code error;
        if (!flushed || !closed || !resolved || !partialPath_) {
            cancelTransferWithError("Could not create target file");
            return;
        }
        if (!moveIntoPlace(*partialPath_, *resolved)) {
            cancelTransferWithError("Could not create target file");
            return;
        }
        partialPath_.reset();
        removeFromActiveTransfers();
        const auto file = filePlugin.lock();
        const auto entry = file && targetURL ? file->makeEntryForURL(*targetURL) : std::nullopt;
        sendFinal(entry ? VLRPluginResult(S::OK, entry->dictionary())
                        : VLRPluginResult(S::OK, nullptr));
        return;
    }
    const Code code = responseCode == 404   ? Code::FileNotFound
                      : responseCode == 304 ? Code::NotModified
                                            : Code::Connection;
    const Json error = VLRFileTransfer::createFileTransferErrorAndHttpStatus(code, source, target,
                                                                             responseCode, text);
    Log::format("FileTransferError {}", error.dump());
    removeTargetFile();
    removeFromActiveTransfers();
    sendFinal(VLRPluginResult(S::Error, error));
}

void VLRFileTransferDelegate::didFailWithError(const platform::NetworkError& error) {
    // The body the server sent so far, or else why the transfer failed; the reason is
    // always under "exception" too.
    const bool hasText = !responseData.empty() && isValidUtf8(responseData);
    Json object = VLRFileTransfer::createFileTransferErrorAndHttpStatus(
        Code::Connection, source, target, responseCode,
        hasText ? responseText() : error.description);
    object["exception"] = error.description;
    Log::format("File Transfer Error: {}", error.description);
    Log::format("FileTransferError {}", object.dump());
    cancelTransfer();
    sendFinal(VLRPluginResult(S::Error, object));
}

void VLRFileTransferDelegate::cancelTransfer() {
    // Set first, so that a completion arriving during the cancel calls below is ignored by
    // didComplete.
    cancelled_ = true;
    // The self-reference is released when this function returns. A caller that goes on to use the
    // delegate, as the error paths do with sendFinal, needs a reference of its own; the event
    // callbacks hold one.
    const auto keepAlive = std::move(keepAlive_);
    if (connection) {
        connection->cancel();
    }
    if (protocol_) {
        // Moved out first, so protocol_ is already empty if stopping leads back into this
        // function.
        const auto protocol = std::move(protocol_);
        protocol->stopLoading();
    }
    if (entityLengthRequest) {
        entityLengthRequest->cancel();
    }
    removeFromActiveTransfers();
    if (direction == kDownload) {
        removeTargetFile();
    }
}

void VLRFileTransferDelegate::cancelTransferWithError(const std::string& errorMessage) {
    // The message travels in the place of the response body, together with whatever status code
    // had arrived, or 0 if none had.
    const Json error = VLRFileTransfer::createFileTransferErrorAndHttpStatus(
        Code::FileNotFound, source, target, responseCode, errorMessage);
    Log::format("File Transfer Error: {}", errorMessage);
    Log::format("FileTransferError {}", error.dump());
    cancelTransfer();
    sendFinal(VLRPluginResult(S::IOError, error));
}

}  // namespace vellora
