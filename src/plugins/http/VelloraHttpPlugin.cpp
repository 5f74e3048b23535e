#include "plugins/http/VelloraHttpPlugin.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MimeTypes.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/foundation/URL.h"
#include "platform/net/NetworkActivityIndicator.h"
#include "plugins/file/VLRFile.h"
#include "plugins/http/BinaryRequestSerializer.h"
#include "plugins/http/BinaryResponseSerializer.h"
#include "plugins/http/HTTPRequestSerializer.h"
#include "plugins/http/MultipartFormData.h"
#include "plugins/http/ResponseSizeLimit.h"
#include "plugins/http/TextRequestSerializer.h"
#include "plugins/http/TextResponseSerializer.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::HTTPTask;
using platform::HTTPURLResponse;
using platform::NetworkActivityIndicator;
using platform::NetworkError;
using platform::NetworkErrorKind;
using S = VLRCommandStatus;

// Answers one command, once, through the command delegate (the plug-in may be gone by
// the time a request ends).
class Reply {
  public:
    Reply(const std::shared_ptr<VLRCommandDelegate>& delegate, const VLRInvokedUrlCommand& command)
        : delegate_(delegate),
          callbackId_(command.callbackId().value_or("")),
          sent_(std::make_shared<bool>(false)) {}

    // The first answer wins and later ones are dropped without a word, which uploadFiles relies
    // on. The flag is set before delivery, so the answer counts as given even when the delegate is
    // gone. It is a plain bool without a lock, so copies of a Reply must not be called from two
    // threads at once.
    void operator()(const VLRPluginResult& result) const {
        if (*sent_) {
            return;
        }
        *sent_ = true;
        if (const auto delegate = delegate_.lock()) {
            delegate->sendPluginResult(result, callbackId_);
        }
    }
    void operator()(S status, Json message) const {
        (*this)(VLRPluginResult(status, std::move(message)));
    }

  private:
    std::weak_ptr<VLRCommandDelegate> delegate_;
    std::string callbackId_;
    // Shared among copies, so the Reply in a command method and the one inside a completion count
    // as one.
    std::shared_ptr<bool> sent_;
};

// Positional arguments; a missing or wrongly typed one is a build error with its reason.
class Arguments {
  public:
    explicit Arguments(const VLRInvokedUrlCommand& command) : args_(command.arguments()) {}

    // The other readers go through this one, so an argument list that is too short, or not an
    // array, ends in a build error and not in a read past its end. Positions count from 0.
    const Json& at(std::size_t index) const {
        if (!args_.is_array() || index >= args_.size()) {
            throw HTTPRequestBuildError("Argument " + std::to_string(index) + " is missing.");
        }
        return args_[index];
    }
    std::string string(std::size_t index) const {
        const Json& value = at(index);
        if (!value.is_string()) {
            throw HTTPRequestBuildError("Argument " + std::to_string(index) + " must be a string.");
        }
        return value.get<std::string>();
    }
    const Json& object(std::size_t index) const {
        const Json& value = at(index);
        if (!value.is_object()) {
            throw HTTPRequestBuildError("Argument " + std::to_string(index) +
                                        " must be an object.");
        }
        return value;
    }
    const Json& array(std::size_t index) const {
        const Json& value = at(index);
        if (!value.is_array()) {
            throw HTTPRequestBuildError("Argument " + std::to_string(index) + " must be an array.");
        }
        return value;
    }
    double number(std::size_t index) const {
        const Json& value = at(index);
        // The type is tested first, as get<double> on something that is not a number would throw
        // the library's own exception. Infinity and NaN are refused, since the results serve as
        // time-outs.
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            throw HTTPRequestBuildError("Argument " + std::to_string(index) + " must be a number.");
        }
        return value.get<double>();
    }
    // Numbers are accepted as well: 0 is false and any other number is true. Text such as "true"
    // is refused.
    bool boolean(std::size_t index) const {
        const Json& value = at(index);
        if (value.is_boolean()) {
            return value.get<bool>();
        }
        if (value.is_number()) {
            return value.get<double>() != 0;
        }
        throw HTTPRequestBuildError("Argument " + std::to_string(index) + " must be a boolean.");
    }

  private:
    // Only a reference, so this object and the references it hands out are for use while the
    // command lives. What a completion needs later has to be copied, as the callers do with reqId.
    const Json& args_;
};

bool hasLineBreakOrNul(std::string_view text) {
    // The length is given because the literal holds a NUL, at which the view would otherwise end
    // and so leave NUL out of the search.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// setRequestHeaders: script's headers replace the defaults of the same name. A name or
// value that could end the header line early never reaches the wire.
void setRequestHeaders(const Json& headers, HTTPRequestSerializer& serializer) {
    for (const auto& [name, value] : headers.items()) {
        // A list of values is one field, joined as a repeated field would be.
        std::string text;
        const bool list = value.is_array() && !value.empty();
        for (const auto& element : list ? value : Json::array({value})) {
            if (!element.is_string()) {
                throw HTTPRequestBuildError("The value of the header \"" + name +
                                            "\" must be a string or a list of strings.");
            }
            text += (text.empty() ? "" : ", ") + element.get<std::string>();
        }
        if (name.empty() || name.find(':') != std::string::npos || hasLineBreakOrNul(name) ||
            hasLineBreakOrNul(text)) {
            throw HTTPRequestBuildError("A header name or value holds a line break.");
        }
        serializer.setValueForHTTPHeaderField(text, name);
    }
}

// Any other name gets the form encoding and raises no error. "multipart" does not come through
// here; executeRequestWithData treats it on its own.
std::unique_ptr<HTTPRequestSerializer> requestSerializerNamed(const std::string& name) {
    if (name == "json") {
        return std::make_unique<JSONRequestSerializer>();
    }
    if (name == "utf8") {
        return TextRequestSerializer::serializer();
    }
    if (name == "raw") {
        return BinaryRequestSerializer::serializer();
    }
    return HTTPRequestSerializer::serializer();
}

// JSON goes to script as text and is not parsed here, so it shares the text serializer. Any other
// type name gets the binary one.
std::shared_ptr<const TextResponseSerializer> responseSerializerNamed(const std::string& name) {
    if (name == "text" || name == "json") {
        return TextResponseSerializer::serializer();
    }
    return BinaryResponseSerializer::serializer();
}

// Only A to Z change, whatever the locale; bytes above 0x7F stay as they are.
std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// Script can look headers up in lower case whatever the server sent. Names that differ only in
// case share one key, and the later one in map order wins.
Json copyHeaderFields(const std::map<std::string, std::string>& fields) {
    Json headers = Json::object();
    for (const auto& [name, value] : fields) {
        headers[lowerAscii(name)] = value;
    }
    return headers;
}

int getStatusCode(NetworkErrorKind kind) {
    switch (kind) {
        case NetworkErrorKind::SecureConnectionFailed:
        case NetworkErrorKind::InsecureRedirect:
            return -2;
        case NetworkErrorKind::HostNotFound:
            return -3;
        case NetworkErrorKind::TimedOut:
            return -4;
        case NetworkErrorKind::UnsupportedURL:
            return -5;
        case NetworkErrorKind::NotConnected:
            return -6;
        case NetworkErrorKind::Cancelled:
            return -8;
        default:
            return -1;
    }
}

Json handleSuccess(const std::optional<HTTPURLResponse>& response,
                   const std::optional<std::string>& data) {
    Json dictionary = Json::object();
    if (response) {
        dictionary["url"] = response->url.absoluteString();
        dictionary["status"] = response->statusCode;
        dictionary["headers"] = copyHeaderFields(response->headerFields);
    }
    // Without data the key is left out altogether, as in the answers to HEAD and downloadFile.
    if (data) {
        dictionary["data"] = *data;
    }
    return dictionary;
}

// The failure dictionary: a network error, or a response the serializer refused (no
// network error then, and errorBodyText is what it carries).
Json handleError(const std::optional<HTTPURLResponse>& response,
                 const std::optional<NetworkError>& error,
                 const std::optional<std::string>& errorBodyText) {
    Json dictionary = Json::object();
    const bool cancelled = error && error->kind == NetworkErrorKind::Cancelled;
    if (cancelled) {
        dictionary["status"] = -8;
        dictionary["error"] = "Request was aborted";
        if (!response) {
            return dictionary;
        }
    } else if (!response) {
        dictionary["status"] = error ? getStatusCode(error->kind) : -1;
        dictionary["error"] = error ? error->description : std::string("Unknown error");
        return dictionary;
    }
    dictionary["url"] = response->url.absoluteString();
    dictionary["headers"] = copyHeaderFields(response->headerFields);
    if (cancelled) {
        return dictionary;
    }
    if (error) {
        // The head came but the body did not arrive whole: the status would read as a
        // success, so the failure's own code and reason are reported.
        dictionary["status"] = getStatusCode(error->kind);
        dictionary["error"] = error->description;
        return dictionary;
    }
    dictionary["status"] = response->statusCode;
    if (errorBodyText) {
        dictionary["error"] = *errorBodyText;
    }
    return dictionary;
}

// Goes through the same once-only Reply, so an exception after an answer has been given sends
// nothing more.
void handleException(const std::exception& exception, const Reply& reply) {
    reply(S::Error, Json{{"status", -1}, {"error", exception.what()}});
}

// Moves the finished download into place: rename within one file system, else a copy
// next to the target renamed over it, so the target is whole or untouched.
bool moveIntoPlace(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) {
        return true;
    }
    // The copy lies in the target's own folder, so the second rename stays within one file system.
    // For /a/b.pdf it is /a/.b.pdf.part; a leftover of that name is overwritten.
    const fs::path partial = to.parent_path() / ("." + to.filename().string() + ".part");
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, error);
    if (!error) {
        fs::rename(partial, to, error);
    }
    // The clean-up has its own error code so that it cannot change the result returned below.
    // After a good rename the partial copy is already gone and its removal finds nothing. The
    // source file is removed on failure too.
    std::error_code ignored;
    fs::remove(partial, ignored);
    fs::remove(from, ignored);
    return !error;
}

}  // namespace

// The table is built at the first call and then shared. Its texts are the action names script
// uses; delete_ carries its underscore because delete is a C++ keyword.
const VLRActionTable& VelloraHttpPlugin::actionTable() const {
    static const auto table = VLRActionTable::of<VelloraHttpPlugin>({
        {"get", &VelloraHttpPlugin::get},
        {"delete", &VelloraHttpPlugin::delete_},
        {"head", &VelloraHttpPlugin::head},
        {"options", &VelloraHttpPlugin::options},
        {"post", &VelloraHttpPlugin::post},
        {"put", &VelloraHttpPlugin::put},
        {"patch", &VelloraHttpPlugin::patch},
        {"uploadFiles", &VelloraHttpPlugin::uploadFiles},
        {"downloadFile", &VelloraHttpPlugin::downloadFile},
        {"abort", &VelloraHttpPlugin::abort},
        {"setServerTrustMode", &VelloraHttpPlugin::setServerTrustMode},
        {"setClientAuthMode", &VelloraHttpPlugin::setClientAuthMode},
    });
    return table;
}

void VelloraHttpPlugin::pluginInitialize() {
    securityPolicy_ = platform::SecurityPolicy::defaultPolicy();
    renewConnectionPool();
    reqDict_.clear();
    // Nothing runs yet: a partial download in tmp was left by a process that was killed.
    std::error_code error;
    const fs::path tmp = platform::Sandbox::current().tmp();
    for (fs::directory_iterator it(tmp, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == 15 && name.starts_with("download-") && it->is_regular_file(error)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

void VelloraHttpPlugin::renewConnectionPool() {
    connectionPool_ = platform::ConnectionPool::make();
}

std::uint64_t VelloraHttpPlugin::maxResponseSize() const {
    const auto delegate = commandDelegate();
    return responseSizeLimit(delegate ? delegate->settings() : Json::object());
}

void VelloraHttpPlugin::prepareTransport(HTTPTask::Request& request, bool inMemory,
                                         bool forUpload) const {
    request.serverTrustHandler = authChallengeHandler(forUpload);
    request.clientCredential = clientCredentialProvider();
    request.connectionPool = forUpload ? nullptr : connectionPool_;
    // Pinning means TLS to a pinned certificate on every hop: plain http has no pin.
    request.requireTLS =
        securityPolicy_ && securityPolicy_->pinningMode() == platform::SSLPinningMode::Certificate;
    if (inMemory) {
        request.maxBodySize = maxResponseSize();
    }
}

void VelloraHttpPlugin::dispose() {
    // Each cancelled task still completes, and so answers its command.
    auto inFlight = std::move(reqDict_);
    // The map must be empty before the first cancel: a completion calls removeRequest, which would
    // otherwise erase from the map being walked. The clear is there because a moved-from map is
    // not promised to be empty.
    reqDict_.clear();
    for (auto& [reqId, task] : inFlight) {
        task->cancel();
    }
    VLRPlugin::dispose();
}

// GET, DELETE, HEAD and OPTIONS share the argument list without data; POST, PUT and PATCH share
// the one that has the data at position 1 and the serializer name at 2.
void VelloraHttpPlugin::get(const VLRInvokedUrlCommand& command) {
    executeRequestWithoutData(command, "GET");
}
void VelloraHttpPlugin::delete_(const VLRInvokedUrlCommand& command) {
    executeRequestWithoutData(command, "DELETE");
}
void VelloraHttpPlugin::head(const VLRInvokedUrlCommand& command) {
    executeRequestWithoutData(command, "HEAD");
}
// encodeAsForm counts OPTIONS among the methods with a body, so unlike GET it goes out with an
// empty body and a form Content-Type.
void VelloraHttpPlugin::options(const VLRInvokedUrlCommand& command) {
    executeRequestWithoutData(command, "OPTIONS");
}
void VelloraHttpPlugin::post(const VLRInvokedUrlCommand& command) {
    executeRequestWithData(command, "POST");
}
void VelloraHttpPlugin::put(const VLRInvokedUrlCommand& command) {
    executeRequestWithData(command, "PUT");
}
void VelloraHttpPlugin::patch(const VLRInvokedUrlCommand& command) {
    executeRequestWithData(command, "PATCH");
}

// A new request under an id still in use takes over the entry. The older one runs on, but abort no
// longer finds it.
void VelloraHttpPlugin::addRequest(const Json& reqId,
                                   const std::shared_ptr<platform::HTTPTask>& task) {
    reqDict_[reqId] = task;
}

// The task is compared as well as the id. If two requests used the id 7, the end of the first
// leaves the entry of the second in place.
void VelloraHttpPlugin::removeRequest(const Json& reqId, const platform::HTTPTask* task) {
    const auto it = reqDict_.find(reqId);
    if (it != reqDict_.end() && it->second.get() == task) {
        reqDict_.erase(it);
    }
}

std::function<bool(const platform::ServerTrust&)> VelloraHttpPlugin::authChallengeHandler(
    bool forUpload) const {
    std::weak_ptr<const VelloraHttpPlugin> weak =
        std::static_pointer_cast<const VelloraHttpPlugin>(shared_from_this());
    return [weak, forUpload](const platform::ServerTrust& trust) {
        const auto self = weak.lock();
        auto policy = self && self->securityPolicy_ ? self->securityPolicy_
                                                    : platform::SecurityPolicy::defaultPolicy();
        if (forUpload && policy->pinningMode() != platform::SSLPinningMode::Certificate) {
            policy = platform::SecurityPolicy::defaultPolicy();
        }
        return policy->evaluateServerTrust(trust, trust.host());
    };
}

// Asked only when a credential is needed, so it sees the latest setClientAuthMode. The result is
// null when none is set or the plug-in is gone.
std::function<std::shared_ptr<const platform::ClientCredential>()>
VelloraHttpPlugin::clientCredentialProvider() const {
    std::weak_ptr<const VelloraHttpPlugin> weak =
        std::static_pointer_cast<const VelloraHttpPlugin>(shared_from_this());
    return [weak]() -> std::shared_ptr<const platform::ClientCredential> {
        const auto self = weak.lock();
        return self ? self->x509Credential_ : nullptr;
    };
}

namespace {

// What the completion of a request needs, shared by the request kinds.
struct Completion {
    // Weak, so a running request does not keep the plug-in alive; completions must lock it and
    // cope with null.
    std::weak_ptr<VelloraHttpPlugin> plugin;
    Reply reply;
    Json reqId;
    // The completion has to exist before the task does, so it learns the task's address through
    // this shared box, filled once the task has started. The address serves only for the
    // comparison in removeRequest and owns nothing.
    std::shared_ptr<platform::HTTPTask*> task = std::make_shared<platform::HTTPTask*>(nullptr);
    // Shared among copies like the flag in Reply: one start is matched by one stop, even where
    // uploadFiles stops early and the completion tries again.
    std::shared_ptr<bool> indicatorStopped = std::make_shared<bool>(false);

    void stopIndicator() const {
        if (!*indicatorStopped) {
            *indicatorStopped = true;
            NetworkActivityIndicator::stop();
        }
    }
};

}  // namespace

// One request: with or without body, answered by the response serializer's outcome.
static void startRequest(
    HTTPTask::Request request, std::shared_ptr<const TextResponseSerializer> serializer,
    bool leaveOutBody, Completion completion,
    const std::function<void(const Json&, const std::shared_ptr<HTTPTask>&)>& add);

void VelloraHttpPlugin::executeRequestWithoutData(const VLRInvokedUrlCommand& command,
                                                  const std::string& method) {
    const Reply reply(commandDelegate(), command);
    try {
        const Arguments args(command);
        const std::string url = args.string(0);
        const Json& headers = args.object(1);
        args.number(2);
        const double timeout = args.number(3);
        const bool followRedirect = args.boolean(4);
        const std::string responseType = args.string(5);
        const Json reqId = args.at(6);

        auto serializer = HTTPRequestSerializer::serializer();
        setRequestHeaders(headers, *serializer);
        serializer->setTimeoutInterval(timeout);
        auto request = serializer->requestWithMethod(method, url, std::nullopt);
        request.followRedirects = followRedirect;
        prepareTransport(request, true);

        auto self = std::static_pointer_cast<VelloraHttpPlugin>(shared_from_this());
        NetworkActivityIndicator::start();
        startRequest(std::move(request), responseSerializerNamed(responseType), method == "HEAD",
                     Completion{self, reply, reqId},
                     [this](const Json& id, const std::shared_ptr<HTTPTask>& task) {
                         addRequest(id, task);
                     });
    } catch (const std::exception& exception) {
        handleException(exception, reply);
    }
}

void VelloraHttpPlugin::executeRequestWithData(const VLRInvokedUrlCommand& command,
                                               const std::string& method) {
    const Reply reply(commandDelegate(), command);
    try {
        const Arguments args(command);
        const std::string url = args.string(0);
        const Json& data = args.at(1);
        const std::string serializerName = args.string(2);
        const Json& headers = args.object(3);
        args.number(4);
        const double timeout = args.number(5);
        const bool followRedirect = args.boolean(6);
        const std::string responseType = args.string(7);
        const Json reqId = args.at(8);

        auto serializer = serializerName == "multipart" ? HTTPRequestSerializer::serializer()
                                                        : requestSerializerNamed(serializerName);
        setRequestHeaders(headers, *serializer);
        serializer->setTimeoutInterval(timeout);
        HTTPTask::Request request(*platform::URL::URLWithString("http://localhost/"));
        if (serializerName == "multipart") {
            request = serializer->requestWithMethod(method, url, std::nullopt);
            if (!data.is_object()) {
                throw HTTPRequestBuildError("The data for \"multipart\" must be an object.");
            }
            auto list = [&](const char* key) -> const Json& {
                const auto it = data.find(key);
                if (it == data.end() || !it->is_array()) {
                    throw HTTPRequestBuildError(
                        std::string("The multipart data needs the array \"") + key + "\".");
                }
                return *it;
            };
            const Json& buffers = list("buffers");
            const Json& names = list("names");
            const Json& fileNames = list("fileNames");
            const Json& types = list("types");
            MultipartFormData form;
            for (std::size_t i = 0; i < buffers.size(); ++i) {
                if (i >= names.size() || i >= fileNames.size() || i >= types.size() ||
                    !buffers[i].is_string() || !names[i].is_string() ||
                    !(fileNames[i].is_null() || fileNames[i].is_string()) ||
                    (fileNames[i].is_string() && !types[i].is_string())) {
                    throw HTTPRequestBuildError("Multipart part " + std::to_string(i) +
                                                " is incomplete or of the wrong type.");
                }
                auto bytes = platform::Base64::decode(buffers[i].get<std::string>());
                if (!bytes) {
                    throw HTTPRequestBuildError("Multipart part " + std::to_string(i) +
                                                " is not Base64 text.");
                }
                const auto name = names[i].get<std::string>();
                if (!MultipartFormData::isSafeHeaderText(name) ||
                    (fileNames[i].is_string() &&
                     (!MultipartFormData::isSafeHeaderText(fileNames[i].get<std::string>()) ||
                      !MultipartFormData::isSafeHeaderText(types[i].get<std::string>())))) {
                    throw HTTPRequestBuildError(
                        "Multipart part " + std::to_string(i) +
                        " has a line break, NUL or quote in its name, file name or type.");
                }
                if (fileNames[i].is_null()) {
                    form.appendPartWithFormData(std::move(*bytes), name);
                } else {
                    form.appendPartWithFileData(std::move(*bytes), name,
                                                fileNames[i].get<std::string>(),
                                                types[i].get<std::string>());
                }
            }
            form.applyTo(request);
        } else {
            request = serializer->requestWithMethod(method, url, data);
        }
        request.followRedirects = followRedirect;
        prepareTransport(request, true);

        auto self = std::static_pointer_cast<VelloraHttpPlugin>(shared_from_this());
        NetworkActivityIndicator::start();
        startRequest(std::move(request), responseSerializerNamed(responseType), false,
                     Completion{self, reply, reqId},
                     [this](const Json& id, const std::shared_ptr<HTTPTask>& task) {
                         addRequest(id, task);
                     });
    } catch (const std::exception& exception) {
        handleException(exception, reply);
    }
}

static void startRequest(
    HTTPTask::Request request, std::shared_ptr<const TextResponseSerializer> serializer,
    bool leaveOutBody, Completion completion,
    const std::function<void(const Json&, const std::shared_ptr<HTTPTask>&)>& add) {
    HTTPTask::Callbacks callbacks;
    // Runs after the command method has returned, so whatever it needs is captured by value. It
    // takes the request off the list, answers, and then stops the indicator.
    callbacks.didComplete = [completion, serializer, leaveOutBody](HTTPTask::Result& result) {
        if (const auto plugin = completion.plugin.lock()) {
            // The entry goes before the answer is sent, so an abort that script sends in response
            // no longer finds the request.
            plugin->removeRequest(completion.reqId, *completion.task);
        }
        // A network error outweighs a response that has already arrived, and the serializer is
        // then not asked.
        if (result.error || !result.response) {
            completion.reply(S::Error, handleError(result.response, result.error, std::nullopt));
        } else {
            const auto outcome =
                serializer->responseObjectForResponse(*result.response, result.body);
            if (outcome.failed) {
                completion.reply(S::Error,
                                 handleError(result.response, std::nullopt, outcome.errorBodyText));
            } else {
                // Script gets an OK only when the serializer accepted both the body and the
                // status.
                completion.reply(S::OK, handleSuccess(result.response,
                                                      leaveOutBody ? std::nullopt : outcome.data));
            }
        }
        completion.stopIndicator();
    };
    // The order from here on is fixed: start gives the task, its address goes into the box, and
    // only then is it listed, so that removeRequest can match the listed entry with the box.
    auto task = HTTPTask::start(std::move(request), std::move(callbacks));
    *completion.task = task.get();
    add(completion.reqId, task);
}

std::optional<fs::path> VelloraHttpPlugin::localPath(const std::string& text, bool write) const {
    fs::path path;
    if (text.rfind("vlrfile:", 0) == 0 || text.rfind("assets-library:", 0) == 0) {
        const auto file = VLRFile::from(commandDelegate());
        const auto url = file ? file->fileSystemURLforArg(text) : std::nullopt;
        const auto resolved = url ? file->filesystemPathForURL(*url) : std::nullopt;
        if (!resolved) {
            return std::nullopt;
        }
        path = *resolved;
    } else {
        path = text;
    }
    if (path.empty() || !path.is_absolute()) {
        return std::nullopt;
    }
    const auto access = platform::SandboxAccess::current();
    if (write ? !access.mayWrite(path) : !access.mayRead(path)) {
        return std::nullopt;
    }
    return platform::SandboxAccess::resolve(path);
}

void VelloraHttpPlugin::uploadFiles(const VLRInvokedUrlCommand& command) {
    const Reply reply(commandDelegate(), command);
    try {
        const Arguments args(command);
        const std::string url = args.string(0);
        const Json& headers = args.object(1);
        const Json& filePaths = args.array(2);
        const Json& names = args.array(3);
        args.number(4);
        const double timeout = args.number(5);
        const bool followRedirect = args.boolean(6);
        const std::string responseType = args.string(7);
        const Json reqId = args.at(8);

        auto serializer = HTTPRequestSerializer::serializer();
        setRequestHeaders(headers, *serializer);
        serializer->setTimeoutInterval(timeout);
        auto request = serializer->requestWithMethod("POST", url, std::nullopt);
        request.followRedirects = followRedirect;
        prepareTransport(request, true, true);

        bool addFailed = false;
        MultipartFormData form;
        for (std::size_t i = 0; i < filePaths.size(); ++i) {
            std::string error;
            const bool added = [&] {
                if (!filePaths[i].is_string() || i >= names.size() || !names[i].is_string()) {
                    error = "Expected URL to be a file URL";
                    return false;
                }
                const auto& text = filePaths[i].get_ref<const std::string&>();
                std::optional<fs::path> file;
                if (text.rfind("file://", 0) == 0) {
                    const auto parsed = platform::URL::URLWithString(text);
                    if (parsed && parsed->isFileURL()) {
                        file = localPath(parsed->filePath().string(), false);
                    }
                } else if (text.rfind("vlrfile:", 0) == 0) {
                    file = localPath(text, false);
                } else {
                    error = "Expected URL to be a file URL";
                    return false;
                }
                if (!file) {
                    error = "File URL not reachable.";
                    return false;
                }
                const std::string fileName = file->filename().string();
                if (!MultipartFormData::isSafeHeaderText(names[i].get<std::string>()) ||
                    !MultipartFormData::isSafeHeaderText(fileName)) {
                    error = "A field or file name holds a line break, NUL or quote.";
                    return false;
                }
                const auto mimeType = platform::MimeTypes::mimeTypeForExtension(
                                          platform::MimeTypes::extensionOfPath(fileName))
                                          .value_or("application/octet-stream");
                return form.appendPartWithFile(*file, names[i].get<std::string>(), fileName,
                                               mimeType, error);
            }();
            addFailed = addFailed || !added;
        }
        form.applyTo(request);

        auto self = std::static_pointer_cast<VelloraHttpPlugin>(shared_from_this());
        NetworkActivityIndicator::start();
        Completion completion{self, reply, reqId};
        if (addFailed) {
            // The page hears of the file at once; the request still goes with the parts
            // that could be added, and its own answer is not sent a second time.
            reply(S::Error, Json{{"status", 500}, {"error", "Could not add file to post body."}});
            completion.stopIndicator();
        }
        startRequest(std::move(request), responseSerializerNamed(responseType), false, completion,
                     [this, addFailed](const Json& id, const std::shared_ptr<HTTPTask>& task) {
                         if (!addFailed) {
                             addRequest(id, task);
                         }
                     });
    } catch (const std::exception& exception) {
        handleException(exception, reply);
    }
}

void VelloraHttpPlugin::downloadFile(const VLRInvokedUrlCommand& command) {
    const Reply reply(commandDelegate(), command);
    try {
        const Arguments args(command);
        const std::string url = args.string(0);
        const Json& headers = args.object(1);
        std::string filePath = args.string(2);
        args.number(3);
        const double timeout = args.number(4);
        const bool followRedirect = args.boolean(5);
        const Json reqId = args.at(6);

        if (filePath.rfind("file://", 0) == 0) {
            filePath.erase(0, 7);
        }
        const auto target = localPath(filePath, true);
        if (!target) {
            // Outside the application's sandbox: nothing is fetched.
            reply(S::Error, Json{{"status", 500},
                                 {"error", "Could not write the data to the given filePath."}});
            return;
        }

        auto serializer = HTTPRequestSerializer::serializer();
        setRequestHeaders(headers, *serializer);
        serializer->setTimeoutInterval(timeout);
        auto request = serializer->requestWithMethod("GET", url, std::nullopt);
        request.followRedirects = followRedirect;
        prepareTransport(request, false);

        // The body streams into the sandbox's tmp folder and moves into place when whole.
        const fs::path tmp = platform::Sandbox::current().tmp();
        std::error_code ignored;
        fs::create_directories(tmp, ignored);
        std::string pattern = (tmp / "download-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            reply(S::Error, Json{{"status", 500},
                                 {"error", "Could not write the data to the given filePath."}});
            return;
        }
        ::close(fd);
        const fs::path partial = pattern;
        request.downloadFile = partial;

        auto self = std::static_pointer_cast<VelloraHttpPlugin>(shared_from_this());
        NetworkActivityIndicator::start();
        Completion completion{self, reply, reqId};
        HTTPTask::Callbacks callbacks;
        callbacks.didComplete = [completion, partial,
                                 destination = *target](HTTPTask::Result& result) {
            const auto plugin = completion.plugin.lock();
            if (plugin) {
                plugin->removeRequest(completion.reqId, *completion.task);
            }
            std::error_code error;
            if (result.error || !result.response ||
                !TextResponseSerializer::acceptsStatusCode(result.response->statusCode)) {
                fs::remove(partial, error);
                Json dictionary = handleError(result.response, result.error, std::nullopt);
                dictionary["error"] =
                    result.error && result.error->kind != NetworkErrorKind::Cancelled
                        ? "There was an error downloading the file: " + result.error->description
                        : std::string("There was an error downloading the file");
                completion.reply(S::Error, dictionary);
                completion.stopIndicator();
                return;
            }
            fs::create_directories(destination.parent_path(), error);
            if (error) {
                fs::remove(partial, error);
                completion.reply(S::Error,
                                 Json{{"status", 500},
                                      {"error", "Could not create path to save downloaded file: " +
                                                    error.message()}});
                completion.stopIndicator();
                return;
            }
            if (!moveIntoPlace(partial, destination)) {
                completion.reply(
                    S::Error, Json{{"status", 500},
                                   {"error", "Could not write the data to the given filePath."}});
                completion.stopIndicator();
                return;
            }
            Json dictionary = handleSuccess(result.response, std::nullopt);
            const auto file = VLRFile::from(plugin ? plugin->commandDelegate() : nullptr);
            if (file) {
                if (const auto entry = file->getDirectoryEntry(destination.string(), false)) {
                    dictionary["file"] = entry->dictionary();
                }
            }
            completion.reply(S::OK, dictionary);
            completion.stopIndicator();
        };
        auto task = HTTPTask::start(std::move(request), std::move(callbacks));
        *completion.task = task.get();
        addRequest(reqId, task);
    } catch (const std::exception& exception) {
        handleException(exception, reply);
    }
}

// A missing argument is looked up as the id null. The answer is OK either way, and "aborted" tells
// whether a request was found; the cancelled request answers its own command through its
// completion.
void VelloraHttpPlugin::abort(const VLRInvokedUrlCommand& command) {
    const Reply reply(commandDelegate(), command);
    try {
        const Json reqId = command.arguments().is_array() && !command.arguments().empty()
                               ? command.arguments()[0]
                               : Json();
        const auto it = reqDict_.find(reqId);
        // Noted before the cancel because the completion erases the entry, after which the
        // iterator must not be used.
        const bool found = it != reqDict_.end();
        if (found) {
            it->second->cancel();
        }
        reply(S::OK, Json{{"aborted", found}});
    } catch (const std::exception& exception) {
        reply(S::Error, Json{{"status", -1}, {"error", exception.what()}});
    }
}

void VelloraHttpPlugin::setServerTrustMode(const VLRInvokedUrlCommand& command) {
    const Reply reply(commandDelegate(), command);
    const Json mode = command.argumentAtIndex(0, nullptr, VLRArgumentClass::String);
    const std::string name = mode.is_string() ? mode.get<std::string>() : "";
    using platform::SSLPinningMode;
    const auto pinned = [] {
        return platform::SecurityPolicy::certificatesInBundle(
            platform::Bundle::mainBundle().bundlePath());
    };
    if (name == "default" || name == "legacy") {
        securityPolicy_ = std::make_shared<const platform::SecurityPolicy>(SSLPinningMode::None,
                                                                           false, true, pinned());
    } else if (name == "nocheck") {
        securityPolicy_ = std::make_shared<const platform::SecurityPolicy>(SSLPinningMode::None,
                                                                           true, false, pinned());
        platform::Log::write(
            "Warning: server trust mode \"nocheck\": TLS certificates and host names are not "
            "checked for any request until the mode changes.");
    } else if (name == "pinned") {
        securityPolicy_ = std::make_shared<const platform::SecurityPolicy>(
            SSLPinningMode::Certificate, false, true, pinned());
    }
    if (name == "default" || name == "legacy" || name == "nocheck" || name == "pinned") {
        renewConnectionPool();
    }
    reply(VLRPluginResult::resultWithStatus(S::OK));
}

void VelloraHttpPlugin::setClientAuthMode(const VLRInvokedUrlCommand& command) {
    const Reply reply(commandDelegate(), command);
    const Json mode = command.argumentAtIndex(0, nullptr, VLRArgumentClass::String);
    const std::string name = mode.is_string() ? mode.get<std::string>() : "";
    if (name == "none") {
        x509Credential_.reset();
        renewConnectionPool();
        reply(VLRPluginResult::resultWithStatus(S::OK));
    } else if (name == "systemstore") {
        reply(VLRPluginResult::resultWithStatusMessageAsString(
            S::Error, "mode 'systemstore' is not supported"));
    } else if (name == "buffer") {
        const Json pkcs12 = command.argumentAtIndex(2);
        const Json passphrase = command.argumentAtIndex(3);
        auto credential = pkcs12.is_binary() && passphrase.is_string()
                              ? platform::ClientCredential::importPKCS12(
                                    Bytes(pkcs12.get_binary().begin(), pkcs12.get_binary().end()),
                                    passphrase.get<std::string>())
                              : nullptr;
        if (!credential) {
            reply(VLRPluginResult::resultWithStatus(S::Error));
            return;
        }
        x509Credential_ = std::move(credential);
        renewConnectionPool();
        reply(VLRPluginResult::resultWithStatus(S::OK));
    } else {
        // A page waiting on its promise would wait for ever on a silent mode.
        reply(VLRPluginResult::resultWithStatusMessageAsString(
            S::Error, "unknown client authentication mode '" + name + "'"));
    }
}

}  // namespace vellora
