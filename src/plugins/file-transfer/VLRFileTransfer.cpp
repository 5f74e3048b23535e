/*
 * Uploads files and downloads to files over HTTP for page scripts. Each action reads its settings
 * from fixed argument positions, builds an HTTPTask::Request, and hands it to a
 * VLRFileTransferDelegate that carries the transfer from there. Uploads first obtain their data,
 * possibly asynchronously, while downloads first resolve and check the target. Running delegates
 * are kept in activeTransfers_ under the page's transfer id, guarded by activeTransfersLock_, so
 * that abort, onReset and dispose can find them. A delegate has to be fully filled in, prepared by
 * prepareTransport and registered before it is started.
 */
#include "plugins/file-transfer/VLRFileTransfer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <utility>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/foundation/URL.h"
#include "plugins/file-transfer/VLRFileTransferDelegate.h"
#include "plugins/file/VLRFile.h"
#include "plugins/http/ResponseSizeLimit.h"
#include "plugins/http/VelloraHttpPlugin.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::HTTPTask;
using platform::Log;
using platform::URL;
using S = VLRCommandStatus;

// Gives a value only for a string argument; a number, null or missing argument counts as not
// given, so the overload below falls back to its default for these as well.
std::optional<std::string> textArgument(const VLRInvokedUrlCommand& command, std::size_t index) {
    const Json value = command.argumentAtIndex(index);
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return std::nullopt;
}

std::string textArgument(const VLRInvokedUrlCommand& command, std::size_t index,
                         const std::string& defaultValue) {
    return textArgument(command, index).value_or(defaultValue);
}

// The platform's truth rules: numbers other than 0, texts that start (after blanks and a
// sign) with y, Y, t, T or a digit 1-9.
bool truthOf(const Json& value, bool defaultValue) {
    // Examples: "-007" skips the sign and the zeros, meets 7 and is true; "000", "no" and blank
    // text are false. Null, arrays and objects carry no truth value and give the default, which
    // differs between callers: true for chunked mode, false for trusting all hosts.
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::size_t i = text.find_first_not_of(" \t\r\n");
        if (i == std::string::npos) {
            return false;
        }
        if (text[i] == '+' || text[i] == '-') {
            ++i;
        }
        while (i < text.size() && text[i] == '0') {
            ++i;
        }
        if (i >= text.size()) {
            return false;
        }
        const char c = text[i];
        return c == 'y' || c == 'Y' || c == 't' || c == 'T' || (c >= '1' && c <= '9');
    }
    return defaultValue;
}

// A number as its decimal text; integral values without a fraction.
std::string numberText(const Json& value) {
    // Booleans become "1" and "0", not "true" and "false", in header values and form fields alike.
    if (value.is_boolean()) {
        return value.get<bool>() ? "1" : "0";
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The bound of 1e15 keeps the cast to long long in range. 3.0 gives "3", while 2.5 and
        // very large values keep the JSON form.
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15) {
            return std::to_string(static_cast<long long>(number));
        }
    }
    return value.dump();
}

// The transfer id as text; a number is taken as its decimal text.
std::optional<std::string> transferId(const Json& value) {
    // Numbers and strings share one key space: a transfer started with id 7 can be aborted with 7,
    // 7.0 or "7". Other kinds of value give no id, and upload and download then refuse to start.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number()) {
        return numberText(value);
    }
    return std::nullopt;
}

void append(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

bool hasLineBreakOrNul(std::string_view text) {
    // The length 3 is spelled out because a view built from the bare literal would end at the NUL
    // and never search for it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Requires a scheme, so a relative text such as "upload.php" is rejected here instead of reaching
// the transport without a host.
std::optional<URL> serverURL(const std::string& text) {
    auto url = URL::URLWithString(text);
    if (!url || url->scheme().empty()) {
        return std::nullopt;
    }
    return url;
}

bool isBase64Character(char c) {
    // The cast matters: isalnum is undefined for negative values, which a plain char holds for
    // bytes above 127 where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/' || c == '=';
}

}  // namespace

const VLRActionTable& VLRFileTransfer::actionTable() const {
    static const auto table = VLRActionTable::of<VLRFileTransfer>({
        {"upload", &VLRFileTransfer::upload},
        {"download", &VLRFileTransfer::download},
        {"abort", &VLRFileTransfer::abort},
    });
    return table;
}

void VLRFileTransfer::pluginInitialize() {
    {
        // The inner block releases the lock before the partial files are cleaned up, so disk work
        // does not hold up other users of the map.
        std::lock_guard lock(activeTransfersLock_);
        activeTransfers_.clear();
    }
    // Nothing runs yet: every partial download there was left by an earlier process.
    VLRFileTransferDelegate::removeStalePartials();
}

// Adds what uploads and downloads share: the client certificate set on the Http plug-in, the
// connection pool and the response size limit. It fills fields of both the request and the
// delegate, and must run after trustAllHosts is set, since that decides about the pool.
void VLRFileTransfer::prepareTransport(HTTPTask::Request& request,
                                       VLRFileTransferDelegate& delegate) {
    const auto commandDelegate = this->commandDelegate();
    std::shared_ptr<const platform::ClientCredential> credential;
    if (commandDelegate) {
        if (const auto http = std::dynamic_pointer_cast<VelloraHttpPlugin>(
                commandDelegate->getCommandInstance("Http"))) {
            credential = http->x509Credential();
        }
    }
    // Without a credential the callback stays unset. The lambda holds its own shared pointer, so
    // the certificate remains valid for this request even if the Http plug-in is given another one
    // meanwhile.
    if (credential) {
        request.clientCredential = [credential] { return credential; };
    }
    // Transfers that trust all hosts get no shared pool, which keeps their connections apart from
    // those of ordinary transfers. The others reuse one pool for as long as the credential is the
    // same object; the comparison is by pointer, not by content.
    if (!delegate.trustAllHosts) {
        if (!connectionPool_ || poolCredential_ != credential) {
            // Connections that showed another certificate are not used again.
            connectionPool_ = platform::ConnectionPool::make();
            poolCredential_ = credential;
        }
        request.connectionPool = connectionPool_;
    }
    // With no command delegate there are no settings, and the limit is worked out from an empty
    // object.
    delegate.maxResponseSize =
        responseSizeLimit(commandDelegate ? commandDelegate->settings() : Json::object());
}

// Ends every registered transfer. With answer set, each one's own callback also gets an Abort
// error; without it, the transfers end with no reply from here.
void VLRFileTransfer::stopAll(bool answer) {
    std::map<std::string, std::shared_ptr<VLRFileTransferDelegate>> running;
    {
        std::lock_guard lock(activeTransfersLock_);
        // Swapping empties the shared map in one step and lets the loop run without the lock.
        // removeTransfer takes the same lock, so a delegate that deregisters while being cancelled
        // could otherwise block; it now finds no entry and does nothing.
        running.swap(activeTransfers_);
    }
    for (auto& [id, delegate] : running) {
        delegate->cancelTransfer();
        if (answer) {
            delegate->sendFinal(VLRPluginResult(
                S::Error, createFileTransferError(VLRFileTransferErrorCode::Abort, delegate->source,
                                                  delegate->target)));
        }
    }
}

void VLRFileTransfer::onReset() {
    // The page that asked is gone: nobody is left to hear a reply.
    stopAll(false);
}

void VLRFileTransfer::dispose() {
    // The replies have to go out before the base class is disposed, while the plug-in is still in
    // working order.
    stopAll(true);
    VLRPlugin::dispose();
}

std::size_t VLRFileTransfer::activeTransferCount() const {
    std::lock_guard lock(activeTransfersLock_);
    return activeTransfers_.size();
}

void VLRFileTransfer::addTransfer(const std::shared_ptr<VLRFileTransferDelegate>& delegate) {
    std::lock_guard lock(activeTransfersLock_);
    // An id already in use is taken over by the newer transfer, and abort then reaches only that
    // one. This is why removeTransfer compares the delegate as well as the id.
    activeTransfers_[delegate->objectId] = delegate;
}

// Called with the delegate that is ending. The pointer serves only for comparison and is not
// dereferenced. An unknown id is ignored, so calling it twice does no harm.
void VLRFileTransfer::removeTransfer(const std::string& objectId,
                                     const VLRFileTransferDelegate* delegate) {
    std::lock_guard lock(activeTransfersLock_);
    // A later transfer under the same id keeps its place.
    const auto it = activeTransfers_.find(objectId);
    if (it != activeTransfers_.end() && it->second.get() == delegate) {
        activeTransfers_.erase(it);
    }
}

Json VLRFileTransfer::createFileTransferError(VLRFileTransferErrorCode code,
                                              const std::optional<std::string>& source,
                                              const std::optional<std::string>& target) {
    // An absent source or target leaves its key out entirely, while empty text is kept as an empty
    // string. Scripts can tell the two apart.
    Json error = Json::object();
    error["code"] = static_cast<std::int32_t>(code);
    if (source) {
        error["source"] = *source;
    }
    if (target) {
        error["target"] = *target;
    }
    return error;
}

Json VLRFileTransfer::createFileTransferErrorAndHttpStatus(VLRFileTransferErrorCode code,
                                                           const std::optional<std::string>& source,
                                                           const std::optional<std::string>& target,
                                                           int httpStatus,
                                                           const std::optional<std::string>& body) {
    // Extends the plain error, so code, source and target look the same in both forms. A status of
    // 0 is used by the callers here for requests that were never sent.
    Json error = createFileTransferError(code, source, target);
    error["http_status"] = httpStatus;
    if (body) {
        error["body"] = *body;
    }
    return error;
}

// Merges the page's headers into the request, replacing fields of the same name that are already
// there. Returns false if a name or value cannot be sent as one header line; anything but an
// object counts as no headers and succeeds.
bool VLRFileTransfer::applyRequestHeaders(const Json& headers, HTTPTask::Request& request) {
    if (!headers.is_object()) {
        return true;
    }
    // Work happens on a copy that is moved back only at the end, so a refused header leaves the
    // request's fields as they were.
    std::vector<std::pair<std::string, std::string>> fields = request.headers;
    for (const auto& item : headers.items()) {
        // Not a structured binding: clang 14 does not let a lambda capture one.
        const std::string& name = item.key();
        const Json& value = item.value();
        // Null is sent as the text "null", and a single value is wrapped in a list so that one
        // loop handles both forms. ["a", 2, true] becomes "a, 2, 1".
        const Json given = value.is_null() ? Json("null") : value;
        const Json list = given.is_array() ? given : Json::array({given});
        // Removal comes before the new value is known. A header given as an empty list therefore
        // deletes the existing field and adds none, which lets a page drop a default.
        std::erase_if(fields, [&](const auto& field) {
            return VLRFileTransferDelegate::sameHeaderName(field.first, name);
        });
        std::optional<std::string> joined;
        for (const auto& element : list) {
            std::string text;
            if (element.is_number() || element.is_boolean()) {
                text = numberText(element);
            } else if (element.is_string()) {
                text = element.get<std::string>();
            } else {
                // Objects, nested lists and nulls inside a list are skipped, not reported.
                continue;
            }
            joined = joined ? *joined + ", " + text : text;
        }
        if (!joined) {
            continue;
        }
        // A line break would end the field early and smuggle the rest onto the wire.
        if (name.empty() || name.find(':') != std::string::npos || hasLineBreakOrNul(name) ||
            hasLineBreakOrNul(*joined)) {
            return false;
        }
        fields.emplace_back(name, *joined);
    }
    request.headers = std::move(fields);
    return true;
}

// Builds the bytes around the file, not the file itself, so that a large file can be streamed
// between the two pieces. Keys and names are written without escaping: the caller has to refuse
// quotes and line breaks first, as requestForUploadCommand does.
VLRFileTransfer::Body VLRFileTransfer::multipartPieces(const Json& params,
                                                       const std::string& fileKey,
                                                       const std::string& fileName,
                                                       const std::string& mimeType,
                                                       std::uint64_t fileLength) {
    const std::string boundary = kFormBoundary;
    Body body;
    if (params.is_object()) {
        for (const auto& [key, value] : params.items()) {
            // The cookie travels as a request header and must not show up as a form field as well.
            if (key == "__cookie") {
                continue;
            }
            std::string text;
            if (value.is_string()) {
                text = value.get<std::string>();
            } else if (value.is_number() || value.is_boolean()) {
                text = numberText(value);
            } else {
                continue;
            }
            // A field "a" with value 1 gives the boundary line, then Content-Disposition with
            // name="a", an empty line, "1" and a line break. The empty line ends the part's
            // headers.
            append(body.beforeFile, "--" + boundary + "\r\n");
            append(body.beforeFile, "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n");
            append(body.beforeFile, text);
            append(body.beforeFile, "\r\n");
        }
    }
    append(body.beforeFile, "--" + boundary + "\r\n");
    append(body.beforeFile, "Content-Disposition: form-data; name=\"" + fileKey +
                                "\"; filename=\"" + fileName + "\"\r\n");
    append(body.beforeFile, "Content-Type: " + mimeType + "\r\n");
    // The double line break closes the headers of the file part; the file's bytes have to follow
    // directly.
    append(body.beforeFile, "Content-Length: " + std::to_string(fileLength) + "\r\n\r\n");
    // The leading line break belongs to the boundary, not to the file, so the receiver gets the
    // file's exact length. The two dashes after the boundary mark the end of the whole body.
    append(body.afterFile, "\r\n--" + boundary + "--\r\n");
    return body;
}

// Answers on the command's own callback, for failures that occur before a delegate exists. Without
// a command delegate the error is only logged.
void VLRFileTransfer::replyError(const VLRInvokedUrlCommand& command, const Json& error) {
    Log::format("FileTransferError {}", error.dump());
    if (const auto delegate = commandDelegate()) {
        delegate->sendPluginResult(VLRPluginResult(S::Error, error),
                                   command.callbackId().value_or(""));
    }
}

// ---- upload ----

void VLRFileTransfer::fileDataForUploadCommand(
    const VLRInvokedUrlCommand& command, const std::function<void(std::optional<FileData>)>& next) {
    // Finds the upload's bytes in one of three forms: a base64 data URL, a vlrfile: URL, or a
    // plain path or file URL. next receives the data, or nothing once the error reply has been
    // sent, so the continuation must not reply again.
    const std::string source = textArgument(command, 0, "");
    const std::string target = textArgument(command, 1, "");
    const auto notFound = [&] {
        replyError(command,
                   createFileTransferError(VLRFileTransferErrorCode::FileNotFound, source, target));
    };

    // A data URL without "base64" is not decoded here. It falls through to the path handling,
    // where it yields no path and ends as FileNotFound.
    if (source.starts_with("data:") && source.find("base64") != std::string::npos) {
        const auto comma = source.find(',');
        if (comma == std::string::npos) {
            replyError(command, createFileTransferError(VLRFileTransferErrorCode::InvalidUrl,
                                                        source, target));
            return next(std::nullopt);
        }
        std::string text;
        // Keeps only base64 characters after the comma, so blanks and line breaks in the payload
        // do no harm. "data:text/plain;base64,aGk=" leaves "aGk=" and gives the 2 bytes "hi".
        std::copy_if(source.begin() + static_cast<std::ptrdiff_t>(comma) + 1, source.end(),
                     std::back_inserter(text), isBase64Character);
        // An empty payload is a valid empty file, not a decoding failure, so it bypasses the
        // decoder.
        auto bytes = text.empty() ? std::optional<Bytes>(Bytes{}) : platform::Base64::decode(text);
        if (!bytes) {
            notFound();
            return next(std::nullopt);
        }
        FileData data;
        data.length = bytes->size();
        data.bytes = std::move(*bytes);
        return next(std::move(data));
    }

    const auto file = VLRFile::from(commandDelegate());
    if (file && source.starts_with("vlrfile:")) {
        const auto url = file->fileSystemURLforArg(source);
        const auto fileSystem = url ? file->filesystemForURL(*url) : nullptr;
        if (url && fileSystem) {
            // A file system backed by real files offers a path, which avoids loading the whole
            // file into memory. One without a path is read through its own interface below, from
            // offset 0 to the end.
            if (const auto path = file->filesystemPathForURL(*url)) {
                // Streamed from disk below, as a platform path.
                return fileDataForPath(command, *path, next);
            }
            // The read may finish after this function has returned. The lambda therefore holds the
            // plug-in and copies of its values, and cannot use notFound, which refers to local
            // variables.
            auto self = std::static_pointer_cast<VLRFileTransfer>(shared_from_this());
            fileSystem->readFileAtURL(
                *url, 0, -1,
                [self, command, next, source, target](std::optional<Bytes> bytes, std::string,
                                                      std::int32_t) {
                    if (!bytes) {
                        self->replyError(
                            command, createFileTransferError(VLRFileTransferErrorCode::FileNotFound,
                                                             source, target));
                        return next(std::nullopt);
                    }
                    FileData data;
                    data.length = bytes->size();
                    data.bytes = std::move(*bytes);
                    next(std::move(data));
                });
            return;
        }
    }

    std::string path;
    if (source.starts_with("/")) {
        path = source;
    } else if (const auto url = URL::URLWithString(source); url && url->isFileURL()) {
        path = url->filePath().string();
    }
    if (path.empty()) {
        Log::format("Error opening file {}: {}", source, "no file path");
        notFound();
        return next(std::nullopt);
    }
    fileDataForPath(command, path, next);
}

// Checks that a local file may be read and can be opened, and passes on its path and length
// without loading it. Runs next before returning, in the failure case after the error reply.
void VLRFileTransfer::fileDataForPath(const VLRInvokedUrlCommand& command, const std::string& path,
                                      const std::function<void(std::optional<FileData>)>& next) {
    const std::string source = textArgument(command, 0, "");
    const std::string target = textArgument(command, 1, "");
    const auto fail = [&](const std::string& reason) {
        Log::format("Error opening file {}: {}", source, reason);
        replyError(command,
                   createFileTransferError(VLRFileTransferErrorCode::FileNotFound, source, target));
        next(std::nullopt);
    };
    // The resolved path is both what is checked and what is stored for the upload, so permission
    // and later reading concern the same name.
    const auto resolved = platform::SandboxAccess::resolve(path);
    if (!resolved || !platform::SandboxAccess::current().mayRead(*resolved)) {
        return fail("The file is outside what the application may read.");
    }
    std::error_code error;
    if (!fs::is_regular_file(*resolved, error)) {
        return fail(error ? error.message() : "Not a regular file.");
    }
    const auto length = fs::file_size(*resolved, error);
    // Opening the file once shows up missing read rights now, while a FileNotFound reply is still
    // possible. file_size alone does not need read access to the file.
    if (error || !std::ifstream(*resolved, std::ios::binary).is_open()) {
        return fail(error ? error.message() : "The file cannot be read.");
    }
    FileData data;
    data.file = *resolved;
    // This length goes into the part's headers and the total Content-Length, so the file must not
    // change size before it has been sent.
    data.length = length;
    next(std::move(data));
}

// Builds the complete upload request, or replies with an error and returns nothing. Fields are
// added in a fixed order: cookie and default Content-Type first, then the page's headers, which
// may replace them, and Content-Length last.
std::optional<HTTPTask::Request> VLRFileTransfer::requestForUploadCommand(
    const VLRInvokedUrlCommand& command, const FileData& fileData) {
    const std::string source = textArgument(command, 0, "");
    const std::string server = textArgument(command, 1, "");
    const std::string fileKey = textArgument(command, 2, "file");
    const std::string fileName = textArgument(command, 3, "image.jpg");
    const std::string mimeType = textArgument(command, 4, "image/jpeg");
    const Json params = command.argumentAtIndex(5);
    const Json headers = command.argumentAtIndex(8);
    const std::string method = textArgument(command, 10, "POST");

    const auto url = serverURL(server);
    if (!url) {
        Log::format("File Transfer Error: Invalid server URL {}", server);
        replyError(command,
                   createFileTransferError(VLRFileTransferErrorCode::InvalidUrl, source, server));
        return std::nullopt;
    }
    HTTPTask::Request request(*url);
    request.method = method;
    if (params.is_object() && params.contains("__cookie") && params["__cookie"].is_string()) {
        // The transport keeps no cookies of its own, so this is the only Cookie sent.
        request.headers.emplace_back("Cookie", params["__cookie"].get<std::string>());
    }
    // A Content-Type from the page switches to sending the bare file. The form fields in params
    // are then not sent, except that __cookie still becomes the Cookie header.
    const bool multipart = !(headers.is_object() && headers.contains("Content-Type"));
    if (multipart) {
        request.headers.emplace_back("Content-Type",
                                     std::string("multipart/form-data; boundary=") + kFormBoundary);
    }
    // Form fields and file names become header lines of the body: a line break there
    // would forge parts, so they are refused like header values.
    // A quote would end the quoted name early as well.
    const auto unsafeInPart = [](std::string_view text) {
        // Stricter than the header check and applied only to multipart bodies, where these texts
        // stand between quotes. A raw upload may have a quote in its file name, as the name is not
        // sent.
        return hasLineBreakOrNul(text) || text.find('"') != std::string_view::npos;
    };
    bool badText =
        hasLineBreakOrNul(fileKey) || hasLineBreakOrNul(fileName) || hasLineBreakOrNul(mimeType) ||
        (multipart && (unsafeInPart(fileKey) || unsafeInPart(fileName) || unsafeInPart(mimeType)));
    if (params.is_object()) {
        for (const auto& [key, value] : params.items()) {
            // Field names go into part headers, the cookie into a request header.
            badText = badText || (multipart && unsafeInPart(key)) || hasLineBreakOrNul(key) ||
                      (key == "__cookie" && value.is_string() &&
                       hasLineBreakOrNul(value.get<std::string>()));
        }
    }
    if (badText || !applyRequestHeaders(headers, request)) {
        replyError(command, createFileTransferErrorAndHttpStatus(
                                VLRFileTransferErrorCode::Connection, source, server, 0,
                                "A header name or value holds a line break."));
        return std::nullopt;
    }

    // The body is put together in sending order: opening parts, file, closing boundary. For a raw
    // upload both pieces are empty and only the file remains.
    platform::HTTPBody body;
    Body pieces;
    if (multipart) {
        pieces = multipartPieces(params, fileKey, fileName, mimeType, fileData.length);
    }
    if (!pieces.beforeFile.empty()) {
        body.appendBytes(std::move(pieces.beforeFile));
    }
    // Data in memory is appended as bytes, a file on disk by path and length. An empty file adds
    // nothing in either case, yet a multipart body still holds its file part.
    if (fileData.bytes) {
        if (!fileData.bytes->empty()) {
            body.appendBytes(*fileData.bytes);
        }
    } else if (fileData.length > 0) {
        body.appendFile(fileData.file, fileData.length);
    }
    if (!pieces.afterFile.empty()) {
        body.appendBytes(std::move(pieces.afterFile));
    }
    const bool chunked = truthOf(command.argumentAtIndex(7), true);
    // This case is only logged; the request is still built and sent with a length of 0.
    if (chunked && !multipart && fileData.length == 0) {
        Log::write(
            "Uploading of an empty file is not supported for chunkedMode=true and "
            "multipart=false");
    }
    // A length given by the page is dropped in favour of the real one. With 300 bytes before the
    // file, a file of 1000 and 40 after it, the header says 1340.
    std::erase_if(request.headers, [](const auto& field) {
        return VLRFileTransferDelegate::sameHeaderName(field.first, "Content-Length");
    });
    request.headers.emplace_back("Content-Length", std::to_string(body.length()));
    request.body = std::move(body);
    return request;
}

// Collects what the transfer needs to run and to reply on its own after the command has returned.
// Relies on upload having checked the id: the empty default would make transfers without an id
// share one entry.
std::shared_ptr<VLRFileTransferDelegate> VLRFileTransfer::delegateForUploadCommand(
    const VLRInvokedUrlCommand& command) {
    auto delegate = std::make_shared<VLRFileTransferDelegate>();
    delegate->command = std::static_pointer_cast<VLRFileTransfer>(shared_from_this());
    delegate->commandDelegate = commandDelegate();
    delegate->callbackId = command.callbackId().value_or("");
    delegate->direction = VLRFileTransferDelegate::kUpload;
    delegate->objectId = transferId(command.argumentAtIndex(9)).value_or("");
    delegate->source = textArgument(command, 0, "");
    delegate->target = textArgument(command, 1, "");
    delegate->trustAllHosts = truthOf(command.argumentAtIndex(6), false);
    delegate->filePlugin = VLRFile::from(commandDelegate());
    delegate->chunkedMode = truthOf(command.argumentAtIndex(7), true);
    return delegate;
}

void VLRFileTransfer::uploadData(const FileData& fileData, const VLRInvokedUrlCommand& command) {
    // A missing request has already been answered, so returning quietly is right here.
    auto request = requestForUploadCommand(command, fileData);
    if (!request) {
        return;
    }
    const auto delegate = delegateForUploadCommand(command);
    prepareTransport(*request, *delegate);
    // Registered before it starts, so that abort can find it from the first moment. If a transfer
    // ended during start, adding it afterwards would leave a finished entry in the map.
    addTransfer(delegate);
    delegate->start(std::move(*request));
}

void VLRFileTransfer::upload(const VLRInvokedUrlCommand& command) {
    // The id is checked before the file is read, so a call that cannot run costs no disk access.
    if (!transferId(command.argumentAtIndex(9))) {
        answerMissingId(command);
        return;
    }
    // The strong reference keeps the plug-in alive until the file's data has arrived, which can be
    // after this call returns.
    auto self = std::static_pointer_cast<VLRFileTransfer>(shared_from_this());
    fileDataForUploadCommand(command, [self, command](std::optional<FileData> data) {
        if (data) {
            self->uploadData(*data, command);
        }
    });
}

void VLRFileTransfer::answerMissingId(const VLRInvokedUrlCommand& command) {
    // Without an id the transfer could never be aborted: it is not started.
    if (const auto delegate = commandDelegate()) {
        // Uses JSONError, not a transfer error object, since the fault lies in the arguments of
        // the call.
        delegate->sendPluginResult(VLRPluginResult(S::JSONError, "The transfer id is missing."),
                                   command.callbackId().value_or(""));
    }
}

// ---- download ----

void VLRFileTransfer::download(const VLRInvokedUrlCommand& command) {
    // Resolves source and target, checks headers and write permission, and only then contacts the
    // server. Argument 2 is the trust flag, 3 the transfer id and 4 the headers, an order that
    // differs from upload's.
    const std::string source = textArgument(command, 0, "");
    std::string targetText = textArgument(command, 1, "");
    const Json headers = command.argumentAtIndex(4);
    if (!transferId(command.argumentAtIndex(3))) {
        answerMissingId(command);
        return;
    }
    const auto file = VLRFile::from(commandDelegate());

    std::optional<URL> targetURL;
    if (targetText.starts_with("/")) {
        std::string::size_type at;
        // Repeats until no double slash is left, as one replacement can create another: "/a///b"
        // becomes "/a//b" and then "/a/b".
        while ((at = targetText.find("//")) != std::string::npos) {
            targetText.replace(at, 2, "/");
        }
        // A plain path has to be expressed as a file system URL. Without the file plug-in, or for
        // a path it does not map, targetURL stays empty and the call ends as InvalidUrl below.
        const auto url = file ? file->fileSystemURLforLocalPath(targetText) : std::nullopt;
        if (url) {
            targetURL = URL::URLWithString(url->absoluteURL());
        }
    } else if (!targetText.empty()) {
        targetURL = URL::URLWithString(targetText);
        // Text that does not parse as a URL gets a second try with percent-encoding, which turns a
        // space into %20. Text that parses at once is left alone, so existing escapes are not
        // encoded twice.
        if (!targetURL) {
            targetURL = URL::URLWithString(URL::stringByAddingPercentEncoding(
                targetText, platform::URLCharacterSet::Fragment));
        }
    }

    const auto url = serverURL(source);
    if (!url) {
        Log::format("File Transfer Error: Invalid server URL {}", source);
        // Reports argument 1 as the page wrote it, not targetText, in which slashes may have been
        // merged.
        replyError(command, createFileTransferError(VLRFileTransferErrorCode::InvalidUrl, source,
                                                    textArgument(command, 1, "")));
        return;
    }
    if (!targetURL) {
        Log::format("File Tranfer Error: Invalid target URL {}", targetText);
        replyError(command, createFileTransferError(VLRFileTransferErrorCode::InvalidUrl, source,
                                                    textArgument(command, 1, "")));
        return;
    }

    HTTPTask::Request request(*url);
    request.method = "GET";
    if (!applyRequestHeaders(headers, request)) {
        replyError(command,
                   createFileTransferErrorAndHttpStatus(
                       VLRFileTransferErrorCode::Connection, source, targetURL->absoluteString(), 0,
                       "A header name or value holds a line break."));
        return;
    }

    auto delegate = std::make_shared<VLRFileTransferDelegate>();
    delegate->command = std::static_pointer_cast<VLRFileTransfer>(shared_from_this());
    delegate->commandDelegate = commandDelegate();
    delegate->direction = VLRFileTransferDelegate::kDownload;
    delegate->callbackId = command.callbackId().value_or("");
    delegate->objectId = *transferId(command.argumentAtIndex(3));
    delegate->source = source;
    // From here on, errors and replies name the resolved URL as the target, which can differ from
    // the text the page passed.
    delegate->target = targetURL->absoluteString();
    delegate->targetURL = targetURL;
    delegate->trustAllHosts = truthOf(command.argumentAtIndex(2), false);
    delegate->filePlugin = file;

    // A target the application may not write is refused before anything is fetched.
    const auto path = delegate->targetFilePath();
    if (!path || !platform::SandboxAccess::current().mayWrite(*path)) {
        // The delegate sends this error itself. It has not been registered or started yet, so no
        // map entry is left behind.
        delegate->cancelTransferWithError("Could not create target file");
        return;
    }
    prepareTransport(request, *delegate);
    addTransfer(delegate);
    delegate->start(std::move(request));
}

// Produces two replies for a known id: an Abort error on the transfer's own callback and OK on
// that of the abort call. An unknown or unusable id gets just the OK, so aborting a transfer that
// has already ended is harmless.
void VLRFileTransfer::abort(const VLRInvokedUrlCommand& command) {
    const auto id = transferId(command.argumentAtIndex(0));
    std::shared_ptr<VLRFileTransferDelegate> delegate;
    {
        // The lock covers only the lookup. The shared pointer keeps the delegate alive afterwards,
        // even if the transfer ends and is removed from the map at the same moment. The entry is
        // not erased here.
        std::lock_guard lock(activeTransfersLock_);
        const auto it = id ? activeTransfers_.find(*id) : activeTransfers_.end();
        if (it != activeTransfers_.end()) {
            delegate = it->second;
        }
    }
    if (delegate) {
        // Cancelled first, so that the transfer is told to stop before the page learns of the
        // abort.
        delegate->cancelTransfer();
        const Json error = createFileTransferError(VLRFileTransferErrorCode::Abort,
                                                   delegate->source, delegate->target);
        Log::format("FileTransferError {}", error.dump());
        delegate->sendFinal(VLRPluginResult(S::Error, error));
    }
    // The abort call itself is answered too, so no callback of the page waits forever.
    if (const auto commandDelegate = this->commandDelegate()) {
        commandDelegate->sendPluginResult(VLRPluginResult(S::OK, nullptr),
                                          command.callbackId().value_or(""));
    }
}

}  // namespace vellora
