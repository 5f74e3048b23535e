/*
 * Runs HTTP requests on the GLib main loop through one curl multi handle. HTTPTask::start() checks
 * the request, sets up an easy handle with configure() and gives it to Transport, whose map of
 * running tasks keeps the task alive. GLib reports sockets and timers to act(), which lets curl
 * work, collects finished transfers and then runs the events that curl's callbacks queued for the
 * owner. A finished transfer either goes on with followRedirect() or ends in complete(). The idle
 * timer also ends a task through complete(), while cancel() posts its own result.
 */
#include "platform/net/HTTPTask.h"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunGuarded.h"
#include "platform/foundation/Log.h"
#include "platform/net/CertificateDer.h"
#include "platform/net/ConnectionPool.h"
#include "platform/net/HTTPResponseHead.h"
#include "platform/net/NetLibraries.h"

namespace vellora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Compared with State::hops after counting, so 20 redirects are followed and the 21st ends the
// task.
constexpr int kMaxRedirects = 20;
// In seconds. It stands in when the request's interval is zero or negative, and it limits the time
// without activity, not the length of the whole transfer.
constexpr double kDefaultTimeout = 60;
// The body of a redirect being followed is read (so the connection stays usable) up to
// this much, then dropped with its connection.
constexpr std::size_t kRedirectBodyLimit = 1024 * 1024;

// Which curl results become which kind. Everything not listed is Unknown.
//   CURLE_OPERATION_TIMEDOUT                        -> TimedOut (also the task's own idle timer)
//   CURLE_COULDNT_RESOLVE_HOST, _RESOLVE_PROXY      -> HostNotFound
//   CURLE_COULDNT_CONNECT                           -> CannotConnect
//   CURLE_SSL_CONNECT_ERROR, CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CERTPROBLEM,
//   CURLE_SSL_CIPHER, CURLE_SSL_ISSUER_ERROR, CURLE_SSL_PINNEDPUBKEYNOTMATCH,
//   CURLE_SSL_INVALIDCERTSTATUS, CURLE_SSL_CACERT_BADFILE, CURLE_SSL_CRL_BADFILE,
//   CURLE_SSL_ENGINE_*, CURLE_SSL_SHUTDOWN_FAILED   -> SecureConnectionFailed
//   CURLE_TOO_MANY_REDIRECTS                        -> TooManyRedirects
//   CURLE_UNSUPPORTED_PROTOCOL, CURLE_URL_MALFORMAT -> UnsupportedURL
//   CURLE_SEND_ERROR, CURLE_RECV_ERROR, CURLE_PARTIAL_FILE, CURLE_GOT_NOTHING
//                                                   -> ConnectionLost
//   CURLE_WEIRD_SERVER_REPLY, CURLE_HTTP2, CURLE_HTTP2_STREAM, CURLE_HTTP3
//                                                   -> BadServerResponse
//   CURLE_WRITE_ERROR                               -> CannotWriteToFile
//   CURLE_BAD_CONTENT_ENCODING                      -> BadServerResponse
//   CURLE_READ_ERROR                                -> CannotReadFile
// curl has no "offline" result: NotConnected comes from the reachability monitor only.
NetworkErrorKind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return NetworkErrorKind::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return NetworkErrorKind::HostNotFound;
        case CURLE_COULDNT_CONNECT:
            return NetworkErrorKind::CannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return NetworkErrorKind::SecureConnectionFailed;
        case CURLE_TOO_MANY_REDIRECTS:
            return NetworkErrorKind::TooManyRedirects;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return NetworkErrorKind::UnsupportedURL;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return NetworkErrorKind::ConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_BAD_CONTENT_ENCODING:
            return NetworkErrorKind::BadServerResponse;
        // The callbacks in this file that refuse data mostly record a failure first, and
        // collectCompletions() prefers that one. This mapping is for a write error without such a
        // record.
        case CURLE_WRITE_ERROR:
            return NetworkErrorKind::CannotWriteToFile;
        case CURLE_READ_ERROR:
            return NetworkErrorKind::CannotReadFile;
        default:
            return NetworkErrorKind::Unknown;
    }
}

std::string descriptionOf(NetworkErrorKind kind) {
    switch (kind) {
        case NetworkErrorKind::Cancelled:
            return "cancelled";
        case NetworkErrorKind::TimedOut:
            return "The request timed out.";
        case NetworkErrorKind::CannotConnect:
            return "Could not connect to the server.";
        case NetworkErrorKind::HostNotFound:
            return "A server with the specified hostname could not be found.";
        case NetworkErrorKind::SecureConnectionFailed:
            return "A TLS error has occurred and a secure connection to the server cannot be made.";
        case NetworkErrorKind::TooManyRedirects:
            return "too many HTTP redirects";
        case NetworkErrorKind::UnsupportedURL:
            return "unsupported URL";
        case NetworkErrorKind::NotConnected:
            return "The Internet connection appears to be offline.";
        case NetworkErrorKind::ConnectionLost:
            return "The network connection was lost.";
        case NetworkErrorKind::BadServerResponse:
            return "The server returned a bad response.";
        case NetworkErrorKind::CannotWriteToFile:
            return "The response could not be written to its file.";
        case NetworkErrorKind::CannotReadFile:
            return "A file of the request body could not be read.";
        case NetworkErrorKind::BadRequest:
            return "The request could not be made.";
        case NetworkErrorKind::ResponseTooLarge:
            return "The response is larger than the limit for responses kept in memory.";
        case NetworkErrorKind::InsecureRedirect:
            return "A redirect to a plain http URL was refused: this request needs TLS.";
        case NetworkErrorKind::Unknown:
            // Unknown shares the text after the switch. With no default case, a compiler that
            // checks enum switches can point out a kind that was added without a text.
            break;
    }
    return "An unknown network error occurred.";
}

bool hasLineBreakOrNul(std::string_view text) {
    // The explicit length of 3 keeps the NUL in the set; built from the plain literal, the view
    // would stop before it and NUL would pass unnoticed.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// What one task carries from start to completion. curl's callbacks, the idle timer and queued
// events hold plain pointers or references to it, so it must keep its address and may not go
// before detach() has released the easy handle and the timer. Queued events check owner first: the
// task owns this state, so a live owner means a live state.
struct HTTPTask::State {
    Request request;
    Callbacks callbacks;
    std::weak_ptr<HTTPTask> owner;

    // The hop being made: redirects change these, never the request.
    URL url;
    // In upper case, as start() stores it; configure() and nextHop() compare it with literal names
    // such as "GET".
    std::string method;
    bool sendsBody = false;
    std::vector<std::pair<std::string, std::string>> headers;
    int hops = 0;
    // Method and URL of the hops made without a body, as one string each. nextHop() takes a second
    // insertion of the same string as a loop.
    std::set<std::string> visited;
    // The head just read is a redirect this task follows once its body is gone.
    bool redirectPending = false;
    // Set when a redirect's body passed kRedirectBodyLimit and the write callback stopped it. The
    // write error curl then reports counts as a normal end of that hop.
    bool redirectBodyCut = false;
    // Bytes of the current response's body thrown away so far; the next status line sets it back
    // to zero.
    std::size_t discarded = 0;

    CURL* easy = nullptr;
    // curl does not copy this list, so it has to live as long as the easy handle may use it.
    // configure() frees it after resetting the handle, detach() after cleaning the handle up.
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Set once, by complete() or cancel(). From then on queued events for this task do nothing,
    // which is what keeps didComplete to a single call.
    bool finished = false;

    // The head being read and the last complete one.
    HTTPResponseHead head;
    bool discardBody = false;
    // Holds the last complete head other than a 1xx one. While a redirect is being followed that
    // is the redirect's own head, and nextHop() reads its status code from here.
    std::optional<HTTPURLResponse> response;

    Bytes body;
    std::FILE* downloadStream = nullptr;
    // The counts last passed on by onProgress(). They are per hop and start again at zero in
    // configure(), as curl's own counters do.
    std::uint64_t lastReceived = 0;
    std::uint64_t lastSent = 0;

    // Where the body reader stands.
    std::size_t segment = 0;
    // Bytes already sent of the current segment, whether it is a byte block or a file. It returns
    // to zero whenever segment moves on.
    std::uint64_t segmentOffset = 0;
    std::FILE* uploadStream = nullptr;

    // Moved forward by header lines, body data and changed progress counts. onIdleCheck() measures
    // from here, so a slow transfer lives on as long as something keeps arriving or leaving.
    Clock::time_point lastActivity = Clock::now();
    guint idleTimer = 0;

    // A failure found by this code, which curl would only report as a generic one.
    std::optional<NetworkError> failure;

    // url is copied from the member request, not from the parameter r, which has been moved from
    // by then. This relies on request being declared before url.
    explicit State(Request r, Callbacks c)
        : request(std::move(r)), callbacks(std::move(c)), url(request.url) {}

    double timeout() const {
        return request.timeoutInterval > 0 ? request.timeoutInterval : kDefaultTimeout;
    }
    // Clearing the pointers makes a second call harmless: detach() calls this, and the destructor
    // does so again.
    void closeFiles() {
        if (downloadStream != nullptr) {
            std::fclose(downloadStream);
            downloadStream = nullptr;
        }
        if (uploadStream != nullptr) {
            std::fclose(uploadStream);
            uploadStream = nullptr;
        }
    }
};

namespace {

// Starts the next hop of a redirect on the same easy handle; an error ends the task.
std::optional<NetworkError> followRedirect(HTTPTask::State& state);

// The one transport of the process. Main thread only.
class Transport {
  public:
    static Transport& shared() {
        static Transport* transport = new Transport();  // lives as long as the process
        return *transport;
    }

    CURLM* multi() const { return multi_; }

    // The task is entered first, so the map holds it by the time curl knows the handle. If curl
    // refuses the handle the entry is taken back and the exception leaves the rest of the clean-up
    // to start().
    void add(const std::shared_ptr<HTTPTask>& task, HTTPTask::State& state) {
        running_[state.easy] = task;
        const CURLMcode code = net().curl_multi_add_handle(multi_, state.easy);
        if (code != CURLM_OK) {
            running_.erase(state.easy);
            throw std::runtime_error(net().curl_multi_strerror(code));
        }
    }

    // Takes the easy handle out of the multi handle and frees it; the task stays alive
    // for as long as the returned pointer is held.
    std::shared_ptr<HTTPTask> detach(HTTPTask::State& state) {
        // The map's reference is handed to the caller because it may be the last one. Dropped in
        // here, it could destroy the task, and state with it, while this function is still using
        // it.
        std::shared_ptr<HTTPTask> task;
        if (state.easy != nullptr) {
            const auto it = running_.find(state.easy);
            if (it != running_.end()) {
                task = std::move(it->second);
                running_.erase(it);
            }
            // The handle has to leave the multi handle before it is cleaned up, and the header
            // list below goes after both because the handle pointed to it.
            net().curl_multi_remove_handle(multi_, state.easy);
            net().curl_easy_cleanup(state.easy);
            state.easy = nullptr;
        }
        if (state.headerList != nullptr) {
            net().curl_slist_free_all(state.headerList);
            state.headerList = nullptr;
        }
        if (state.idleTimer != 0) {
            g_source_remove(state.idleTimer);
            state.idleTimer = 0;
        }
        state.closeFiles();
        return task;
    }

    // Work for the task's owner, found inside curl's callbacks; run once curl has returned.
    void queue(std::function<void()> event) { events_.push_back(std::move(event)); }

    // Ends the task and tells its owner. Outside curl's calls only.
    void complete(HTTPTask::State& state, std::optional<NetworkError> error) {
        // A task can be ended from several sides, for example by a timeout while its completion is
        // already posted. The first one wins and later calls return here.
        if (state.finished) {
            return;
        }
        state.finished = true;
        // Keeps the task, and so state, alive until the owner has been told. detach() also closes
        // the download file, so its buffered data is handed on before didComplete runs.
        const auto keepAlive = detach(state);
        HTTPTask::Result result;
        result.response = state.response;
        result.body = std::move(state.body);
        result.error = std::move(error);
        if (state.callbacks.didComplete) {
            // The callback is moved out before callbacks is cleared. Clearing releases what the
            // other callbacks captured, which may include the task itself, and leaves nothing that
            // could be called later.
            auto done = std::move(state.callbacks.didComplete);
            state.callbacks = {};
            runGuarded("HTTP task completion", [&] { done(result); });
        }
    }

  private:
    Transport() {
        if (!net().loaded()) {
            return;  // no task starts, and detaching one that did not touches nothing of curl
        }
        net().curl_global_init(CURL_GLOBAL_DEFAULT);
        multi_ = net().curl_multi_init();
        // curl names the sockets it wants watched and the moment it wants to be called next; GLib
        // does the waiting. This transport has no loop or thread of its own.
        net().setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Transport::onSocketChange);
        net().setopt(multi_, CURLMOPT_SOCKETDATA, this);
        net().setopt(multi_, CURLMOPT_TIMERFUNCTION, &Transport::onTimerChange);
        net().setopt(multi_, CURLMOPT_TIMERDATA, this);
    }

    static int onSocketChange(CURL*, curl_socket_t socket, int what, void* self, void*) {
        auto& transport = *static_cast<Transport*>(self);
        // curl reports the full set of conditions wanted for a socket, not a change to it. The old
        // watch is therefore removed in every case and a new one made unless curl is done with the
        // socket.
        const auto it = transport.sockets_.find(socket);
        if (it != transport.sockets_.end()) {
            g_source_remove(it->second);
            transport.sockets_.erase(it);
        }
        if (what == CURL_POLL_REMOVE) {
            return 0;
        }
        unsigned condition = G_IO_ERR | G_IO_HUP;
        if ((what & CURL_POLL_IN) != 0) {
            condition |= G_IO_IN;
        }
        if ((what & CURL_POLL_OUT) != 0) {
            condition |= G_IO_OUT;
        }
        transport.sockets_[socket] =
            g_unix_fd_add(socket, static_cast<GIOCondition>(condition), &Transport::onSocketReady,
                          GINT_TO_POINTER(socket));
        return 0;
    }

    static gboolean onSocketReady(gint fd, GIOCondition condition, gpointer) {
        int flags = 0;
        // A hang-up is passed on as readable, so that curl reads what is left and meets the end of
        // the stream itself.
        if ((condition & (G_IO_IN | G_IO_HUP)) != 0) {
            flags |= CURL_CSELECT_IN;
        }
        if ((condition & G_IO_OUT) != 0) {
            flags |= CURL_CSELECT_OUT;
        }
        if ((condition & G_IO_ERR) != 0) {
            flags |= CURL_CSELECT_ERR;
        }
        shared().act(fd, flags);
        // act() may have led curl to replace or drop this very watch through onSocketChange().
        // GLib ignores the return value of a source that is already destroyed, so continuing is
        // right in both cases.
        return G_SOURCE_CONTINUE;
    }

    static int onTimerChange(CURLM*, long timeoutMs, void* self) {
        auto& transport = *static_cast<Transport*>(self);
        if (transport.timer_ != 0) {
            g_source_remove(transport.timer_);
            transport.timer_ = 0;
        }
        // curl passes -1 when it needs no timer. A value of 0 means as soon as possible and
        // becomes a timeout of zero, run from the main loop: curl must not be called again from
        // inside this callback.
        if (timeoutMs >= 0) {
            transport.timer_ =
                g_timeout_add(static_cast<guint>(timeoutMs), &Transport::onTimer, nullptr);
        }
        return 0;
    }

    static gboolean onTimer(gpointer) {
        // Cleared before act(), because curl may set a new timer during that call. Cleared
        // afterwards, the new timer's id would be lost; not cleared at all, onTimerChange() would
        // try to remove the source now being dispatched.
        shared().timer_ = 0;
        shared().act(CURL_SOCKET_TIMEOUT, 0);
        return G_SOURCE_REMOVE;
    }

    void act(curl_socket_t socket, int flags) {
        int running = 0;
        // The three steps keep their order. curl works and its callbacks queue events, finished
        // transfers then queue their completion behind those events, and draining comes last, when
        // curl is no longer on the stack. An owner thus hears of the response and its progress
        // before the end.
        net().curl_multi_socket_action(multi_, socket, flags, &running);
        collectCompletions();
        drain();
    }

    void collectCompletions() {
        int left = 0;
        while (CURLMsg* message = net().curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            // The message belongs to curl and may be gone after the next read or once the handle
            // is removed. What the queued event needs is copied out here, and nothing is removed
            // from the multi handle inside this loop.
            CURL* easy = message->easy_handle;
            const auto it = running_.find(easy);
            if (it == running_.end()) {
                continue;
            }
            // A weak pointer, so that a queued event does not prolong the task's life. An event
            // ahead of this one may cancel the task, and then the lock or the finished flag below
            // stops it.
            std::weak_ptr<HTTPTask> task = it->second;
            HTTPTask::State* state = nullptr;
            net().getinfo(easy, CURLINFO_PRIVATE, &state);
            const CURLcode code =
                message->data.result == CURLE_HTTP2_STREAM && answeredBeforeBodySent(*state)
                    ? CURLE_OK
                    : message->data.result;
            queue([this, task, state, code] {
                const auto alive = task.lock();
                if (!alive || state->finished) {
                    return;
                }
                std::optional<NetworkError> error;
                // A redirect body that was cut short ends in a write error by this code's own
                // doing, so the hop counts as done. A body that broke off for another reason does
                // not, and the task ends with that error.
                const bool bodyDone =
                    code == CURLE_OK || (code == CURLE_WRITE_ERROR && state->redirectBodyCut);
                if (!state->failure && state->redirectPending && bodyDone) {
                    error = followRedirect(*state);
                    if (!error) {
                        // The next hop is under way on the same easy handle. The task stays in
                        // running_, and a later message for that handle brings control back here.
                        return;
                    }
                } else if (state->failure) {
                    // The recorded failure goes before curl's code: a callback that refuses data
                    // makes curl report a plain write or read error, while failure says what
                    // really happened.
                    error = state->failure;
                } else if (code != CURLE_OK) {
                    const auto kind = kindOf(code);
                    error = NetworkError{kind, descriptionOf(kind)};
                }
                // curl may report success although no final head was read. Without this check the
                // owner would get a result with neither a response nor an error.
                if (!error && !state->response) {
                    error = NetworkError{NetworkErrorKind::BadServerResponse,
                                         descriptionOf(NetworkErrorKind::BadServerResponse)};
                }
                complete(*state, std::move(error));
            });
        }
    }

    // An HTTP/2 server may answer in full before it has read the request body and then
    // reset the stream (NO_ERROR) to stop the upload; the answer stands. Only a response
    // whose announced length has wholly arrived is taken, while the body was still going.
    static bool answeredBeforeBodySent(HTTPTask::State& state) {
        // -1 stands for an unknown length, which is also what curl gives for a response without
        // Content-Length. With 500 bytes announced, 500 received and 2000 of 9000 body bytes sent,
        // the answer stands; with 499 received, or with no length announced, the stream error is
        // kept.
        curl_off_t announced = -1;
        curl_off_t received = 0;
        curl_off_t sent = 0;
        net().getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        net().getinfo(state.easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
        net().getinfo(state.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        return state.response && !state.redirectPending && state.sendsBody && announced >= 0 &&
               received == announced &&
               static_cast<std::uint64_t>(sent) < state.request.body->length();
    }

    void drain() {
        while (!events_.empty()) {
            // Taken out of the queue before it runs, because the event may add others. Those are
            // run in this same loop.
            auto event = std::move(events_.front());
            events_.pop_front();
            runGuarded("HTTP task event", event);
        }
    }

    CURLM* multi_ = nullptr;
    guint timer_ = 0;
    std::map<curl_socket_t, guint> sockets_;
    std::map<CURL*, std::shared_ptr<HTTPTask>> running_;
    std::deque<std::function<void()>> events_;
};

// ---- curl callbacks: they only record and queue ----

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<HTTPTask::State*>(user);
    const std::string_view line(data, size * count);
    // Header lines count as activity, so a server that sends its head slowly is not timed out
    // between lines.
    state.lastActivity = Clock::now();
    const auto kind = state.head.read(line);
    // One hop can bring more than one head, for instance a 100 before the final one. What the
    // earlier head decided about its body must not carry over to the next.
    if (kind == HTTPResponseHead::Line::Status) {
        state.discardBody = false;
        state.redirectPending = false;
        state.discarded = 0;
        return line.size();
    }
    if (kind == HTTPResponseHead::Line::End) {
        const int status = state.head.status();
        // An interim head is not the answer: it is not stored in response and no event is queued
        // for it. The next status line starts afresh.
        if (status >= 100 && status < 200) {
            return line.size();
        }
        char* effective = nullptr;
        net().getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &effective);
        auto url = effective != nullptr ? URL::URLWithString(effective) : std::nullopt;
        state.response = HTTPURLResponse(url.value_or(state.request.url), status,
                                         state.head.version(), state.head.fields());
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const bool hasLocation = state.head.field("Location") != nullptr;
        const bool encoded = state.head.field("Content-Encoding") != nullptr;
        std::optional<std::uint64_t> length;
        // Digits alone and at most 18 of them, so the number fits 64 bits and std::stoull cannot
        // throw inside a curl callback. Another form leaves length empty, and then the limit is
        // applied while the body arrives.
        if (const std::string* value = state.head.field("Content-Length");
            value != nullptr && !value->empty() &&
            value->find_first_not_of("0123456789") == std::string::npos && value->size() < 19) {
            length = std::stoull(*value);
        }
        if (state.request.followRedirects && redirect && hasLocation) {
            // The next hop starts once this body is gone; this head is not the answer.
            state.discardBody = true;
            state.redirectPending = true;
            return line.size();
        }
        const bool inMemory = !state.request.bodySink && !state.request.downloadFile;
        // With a Content-Encoding the announced length counts the encoded bytes, which says little
        // about the size in memory. Such a body is measured in onBodyData() instead. A maxBodySize
        // of 0 means no limit.
        if (inMemory && state.request.maxBodySize > 0 && !encoded && length &&
            *length > state.request.maxBodySize) {
            // Announced too large: refused before a byte of it is read.
            state.failure = NetworkError{NetworkErrorKind::ResponseTooLarge,
                                         descriptionOf(NetworkErrorKind::ResponseTooLarge)};
            // Returning a count other than the line's size makes curl stop the transfer. The
            // completion then finds failure and reports that kind.
            return 0;
        }
        auto& transport = Transport::shared();
        transport.queue([owner = state.owner, &state] {
            // The event runs after curl has returned, and an event before it may have ended the
            // task or cleared its callbacks, so this is checked at run time rather than when
            // queuing.
            if (owner.expired() || state.finished || !state.callbacks.didReceiveResponse ||
                !state.response) {
                return;
            }
            state.callbacks.didReceiveResponse(*state.response);
        });
    }
    return line.size();
}

std::size_t onBodyData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<HTTPTask::State*>(user);
    const std::size_t length = size * count;
    state.lastActivity = Clock::now();
    if (state.discardBody) {
        state.discarded += length;
        // Up to and including 1048576 bytes the body is read to its end, which leaves the
        // connection usable for the next hop. One byte more and the transfer is stopped.
        if (state.redirectPending && state.discarded > kRedirectBodyLimit) {
            state.redirectBodyCut = true;
            return 0;
        }
        return length;
    }
    // A sink takes precedence over a download file, and either one over memory. The data is then
    // not added to body, so the result's body stays empty.
    if (state.request.bodySink && state.response) {
        // Starts as false, so a sink that ends without giving an answer counts as having refused
        // the data.
        bool accepted = false;
        runGuarded("HTTP body sink", [&] {
            accepted = state.request.bodySink(*state.response,
                                              reinterpret_cast<const std::uint8_t*>(data), length);
        });
        if (!accepted) {
            state.failure = NetworkError{NetworkErrorKind::CannotWriteToFile,
                                         descriptionOf(NetworkErrorKind::CannotWriteToFile)};
            return 0;
        }
        return length;
    }
    if (state.request.downloadFile) {
        // Opened with the first body bytes, so a response without a body does not create the file,
        // and neither does a redirect whose body is discarded. An existing file is emptied at that
        // point.
        if (state.downloadStream == nullptr) {
            state.downloadStream = std::fopen(state.request.downloadFile->c_str(), "wb");
            if (state.downloadStream == nullptr) {
                state.failure = NetworkError{NetworkErrorKind::CannotWriteToFile,
                                             descriptionOf(NetworkErrorKind::CannotWriteToFile)};
                return 0;
            }
        }
        if (std::fwrite(data, 1, length, state.downloadStream) != length) {
            state.failure = NetworkError{NetworkErrorKind::CannotWriteToFile,
                                         descriptionOf(NetworkErrorKind::CannotWriteToFile)};
            return 0;
        }
        return length;
    }
    // Checked before appending, so body never grows past the limit. With a limit of 1000 and 900
    // bytes held, a block of 100 is still taken and one of 101 ends the task.
    if (state.request.maxBodySize > 0 && state.body.size() + length > state.request.maxBodySize) {
        state.failure = NetworkError{NetworkErrorKind::ResponseTooLarge,
                                     descriptionOf(NetworkErrorKind::ResponseTooLarge)};
        // Swapping with an empty vector gives the memory back at once, which clear() would not do.
        // It also keeps a partial body out of the result.
        Bytes().swap(state.body);
        return 0;
    }
    state.body.insert(state.body.end(), data, data + length);
    return length;
}

std::size_t onBodyRead(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<HTTPTask::State*>(user);
    const std::size_t capacity = size * count;
    const auto& segments = state.request.body->segments;
    std::size_t written = 0;
    // Fills curl's buffer across segment borders. With 100 bytes followed by a file of 70000 and a
    // buffer of 65536, the first call gives 100 + 65436 bytes and the second the remaining 4564.
    // Returning 0 tells curl that the body has ended, so segments without content are stepped over
    // instead.
    while (written < capacity && state.segment < segments.size()) {
        const auto& segment = segments[state.segment];
        if (segment.file.empty()) {
            const std::size_t n = std::min<std::size_t>(
                capacity - written,
                segment.bytes.size() - static_cast<std::size_t>(state.segmentOffset));
            std::copy_n(segment.bytes.data() + state.segmentOffset, n, buffer + written);
            written += n;
            state.segmentOffset += n;
            // True at once for an empty block, where n is 0; that is how such a segment is passed
            // without looping forever.
            if (state.segmentOffset == segment.bytes.size()) {
                ++state.segment;
                state.segmentOffset = 0;
            }
            continue;
        }
        if (state.uploadStream == nullptr) {
            state.uploadStream = std::fopen(segment.file.c_str(), "rb");
            if (state.uploadStream == nullptr) {
                state.failure = NetworkError{NetworkErrorKind::CannotReadFile,
                                             descriptionOf(NetworkErrorKind::CannotReadFile)};
                return CURL_READFUNC_ABORT;
            }
        }
        // Bounded by the length measured when the file was added. If the file has grown since, the
        // extra bytes are not sent, because curl has already been given the total for
        // Content-Length.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(capacity - written, segment.fileLength - state.segmentOffset));
        const std::size_t got =
            want == 0 ? 0 : std::fread(buffer + written, 1, want, state.uploadStream);
        if (got < want) {
            // The file shrank after the body was measured: what was promised cannot be sent.
            state.failure = NetworkError{NetworkErrorKind::CannotReadFile,
                                         descriptionOf(NetworkErrorKind::CannotReadFile)};
            return CURL_READFUNC_ABORT;
        }
        written += got;
        state.segmentOffset += got;
        if (state.segmentOffset == segment.fileLength) {
            std::fclose(state.uploadStream);
            state.uploadStream = nullptr;
            ++state.segment;
            state.segmentOffset = 0;
        }
    }
    return written;
}

// A redirect that keeps the body (307, 308) starts it again.
int onBodySeek(void* user, curl_off_t offset, int origin) {
    auto& state = *static_cast<HTTPTask::State*>(user);
    // Only a return to the very start is offered. curl asks for it when it has to send the body a
    // second time, for example because a reused connection turned out to be closed.
    if (offset != 0 || origin != SEEK_SET) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    if (state.uploadStream != nullptr) {
        std::fclose(state.uploadStream);
        state.uploadStream = nullptr;
    }
    state.segment = 0;
    state.segmentOffset = 0;
    return CURL_SEEKFUNC_OK;
}

int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded) {
    auto& state = *static_cast<HTTPTask::State*>(user);
    const auto received = static_cast<std::uint64_t>(std::max<curl_off_t>(downloaded, 0));
    const auto sent = static_cast<std::uint64_t>(std::max<curl_off_t>(uploaded, 0));
    auto& transport = Transport::shared();
    // curl calls this often, also when nothing has moved. Acting on changed counts alone keeps the
    // queue short and, above all, stops an idle transfer from looking active to onIdleCheck().
    if (sent != state.lastSent) {
        state.lastSent = sent;
        state.lastActivity = Clock::now();
        // curl gives 0 for a total it does not know, so the owner may see a total of 0 next to a
        // growing count.
        const auto total = static_cast<std::uint64_t>(std::max<curl_off_t>(uploadTotal, 0));
        transport.queue([owner = state.owner, &state, sent, total] {
            if (!owner.expired() && !state.finished && state.callbacks.didSendBodyData) {
                state.callbacks.didSendBodyData(sent, total);
            }
        });
    }
    // Bytes of a redirect's body are not reported, as they are not part of the answer. They still
    // count as activity through onBodyData().
    if (received != state.lastReceived && !state.discardBody) {
        state.lastReceived = received;
        state.lastActivity = Clock::now();
        const auto total = static_cast<std::uint64_t>(std::max<curl_off_t>(downloadTotal, 0));
        transport.queue([owner = state.owner, &state, received, total] {
            if (!owner.expired() && !state.finished && state.callbacks.didReceiveData) {
                state.callbacks.didReceiveData(received, total);
            }
        });
    }
    return 0;
}

// The task's trust decision, made inside the handshake in place of OpenSSL's own.
int verifyServer(X509_STORE_CTX* context, void* user) {
    auto& state = *static_cast<HTTPTask::State*>(user);
    std::vector<Bytes> chain;
    // The get0 functions lend their objects: leaf and the stack below stay OpenSSL's and are not
    // freed here. The chain gets DER copies, which do not depend on the handshake.
    X509* leaf = net().X509_STORE_CTX_get0_cert(context);
    if (leaf != nullptr) {
        chain.push_back(derOf(leaf));
    }
    if (STACK_OF(X509)* sent = net().X509_STORE_CTX_get0_untrusted(context)) {
        for (int i = 0; i < net().count(sent); ++i) {
            X509* certificate = net().at(sent, i);
            // Servers send the leaf along with the others, so it is found again in this list.
            // Skipping it leaves the leaf once, at the front, followed by the others in the order
            // sent.
            if (leaf == nullptr || net().X509_cmp(certificate, leaf) != 0) {
                chain.push_back(derOf(certificate));
            }
        }
    }
    std::string host;
    // After a redirect the server is a different one from that in the request, so the host to
    // judge comes from the URL curl is connecting for. The request's host is used when that URL
    // cannot be read.
    char* effective = nullptr;
    net().getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (const auto url = effective != nullptr ? URL::URLWithString(effective) : std::nullopt) {
        host = url->host().value_or("");
    } else {
        host = state.request.url.host().value_or("");
    }
    const ServerTrust trust(host, std::move(chain));
    // Starts as false: a decision that ends early without a result refuses the server. An empty
    // chain is refused without asking the handler.
    bool trusted = false;
    runGuarded("server trust", [&] {
        trusted = !trust.certificateChain().empty() &&
                  (state.request.serverTrustHandler ? state.request.serverTrustHandler(trust)
                                                    : trust.evaluate(host).trusted);
    });
    // curl looks at the stored verification result after the handshake, so it has to agree with
    // the return value. Returning 0 ends the handshake, which reaches the owner as
    // SecureConnectionFailed.
    net().X509_STORE_CTX_set_error(context,
                                   trusted ? X509_V_OK : X509_V_ERR_APPLICATION_VERIFICATION);
    return trusted ? 1 : 0;
}

CURLcode prepareTLS(CURL*, void* sslContext, void* user) {
    auto& state = *static_cast<HTTPTask::State*>(user);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // curl calls this function when it sets up TLS for a new connection. A reused connection does
    // not come through here, which is why configure() limits reuse to tasks that decide alike.
    net().SSL_CTX_set_cert_verify_callback(context, &verifyServer, &state);
    std::shared_ptr<const ClientCredential> credential;
    if (state.request.clientCredential) {
        runGuarded("client credential", [&] { credential = state.request.clientCredential(); });
    }
    if (!credential) {
        return CURLE_OK;
    }
    // The d2i functions move the pointer they are given past what they read, so they get local
    // copies and the credential's own bytes stay as they are.
    const unsigned char* certificateBytes = credential->certificate().data();
    X509* certificate = net().d2i_X509(nullptr, &certificateBytes,
                                       static_cast<long>(credential->certificate().size()));
    const unsigned char* keyBytes = credential->privateKey().data();
    EVP_PKEY* key = net().d2i_AutoPrivateKey(nullptr, &keyBytes,
                                             static_cast<long>(credential->privateKey().size()));
    bool usable = certificate != nullptr && key != nullptr &&
                  net().SSL_CTX_use_certificate(context, certificate) == 1 &&
                  net().SSL_CTX_use_PrivateKey(context, key) == 1;
    for (const auto& der : credential->certificates()) {
        const unsigned char* bytes = der.data();
        if (X509* extra = net().d2i_X509(nullptr, &bytes, static_cast<long>(der.size()))) {
            usable = usable && net().addChainCertificate(context, extra) == 1;
            net().X509_free(extra);
        }
    }
    // OpenSSL's context holds its own references to the certificate and key it accepted, so these
    // two are released whatever usable says. Both free functions accept null.
    net().X509_free(certificate);
    net().EVP_PKEY_free(key);
    if (!usable) {
        Log::write("The client certificate could not be used for this connection.");
    }
    // A credential that cannot be used does not stop the connection. The handshake goes on, and it
    // is up to the server whether it accepts a client without a certificate.
    return CURLE_OK;
}

gboolean onIdleCheck(gpointer user) {
    auto& state = *static_cast<HTTPTask::State*>(user);
    // The timer is not restarted with each activity, which would be costly; it checks when it
    // fires and sleeps for what is left. With a limit of 60 s and the last activity at 45 s, the
    // check at 60 s finds 15 s of idling and sets the next one 45 s later, at 105 s.
    const auto limit = std::chrono::duration<double>(state.timeout());
    const auto idle = Clock::now() - state.lastActivity;
    if (idle >= limit) {
        state.idleTimer = 0;
        const auto kind = NetworkErrorKind::TimedOut;
        // The source is being dispatched: detach() must not remove it again.
        Transport::shared().complete(state, NetworkError{kind, descriptionOf(kind)});
        return G_SOURCE_REMOVE;
    }
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(limit - idle);
    // At least 1 ms, since a remainder below that is cut to 0. The new source gets an id of its
    // own, so the one being dispatched ends by returning G_SOURCE_REMOVE.
    state.idleTimer = g_timeout_add(static_cast<guint>(std::max<long long>(rest.count(), 1)),
                                    &onIdleCheck, &state);
    return G_SOURCE_REMOVE;
}

void completeLater(const std::shared_ptr<HTTPTask>& task, HTTPTask::State& state,
                   NetworkError error) {
    // Posted rather than called, so that start() can return the task before its owner hears of the
    // failure. The captured task pointer keeps state valid until then.
    MainQueue::post(
        [task, &state, error = std::move(error)] { Transport::shared().complete(state, error); });
}

bool isHTTPScheme(const URL& url, bool requireTLS) {
    std::string scheme = url.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A host is required as well as the scheme, so a URL without one is turned down here instead
    // of reaching curl.
    return (scheme == "https" || (scheme == "http" && !requireTLS)) && url.host() &&
           !url.host()->empty();
}

bool isTLS(const URL& url) {
    std::string scheme = url.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "https";
}

// scheme://host:port, lower-cased, the port always written.
std::string originOf(const URL& url) {
    // Writing the default port makes a URL that names port 443 equal to one of the same https host
    // that leaves it out. A change from http to https is a change of origin, since both scheme and
    // port differ.
    std::string text = url.scheme() + "://" + url.host().value_or("") + ":" +
                       std::to_string(url.port().value_or(isTLS(url) ? 443 : 80));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Sets every option of the easy handle for the state's current hop.
void configure(HTTPTask::State& state) {
    CURL* easy = state.easy;
    // Options left from the previous hop must not leak into this one, such as a POST that has
    // turned into a GET. The reset keeps the handle's live connections. It comes before the header
    // list is freed, because until then the handle still points to that list.
    net().curl_easy_reset(easy);
    if (state.headerList != nullptr) {
        net().curl_slist_free_all(state.headerList);
        state.headerList = nullptr;
    }
    if (state.uploadStream != nullptr) {
        std::fclose(state.uploadStream);
        state.uploadStream = nullptr;
    }
    // The body is read from its beginning on each hop, which a 307 or 308 with a body depends on.
    state.segment = 0;
    state.segmentOffset = 0;
    state.lastReceived = 0;
    state.lastSent = 0;
    state.redirectPending = false;
    state.redirectBodyCut = false;
    state.discardBody = false;

    // collectCompletions() gets the state back from the easy handle through this pointer.
    net().setopt(easy, CURLOPT_PRIVATE, &state);
    net().setopt(easy, CURLOPT_URL, state.url.absoluteString().c_str());
    net().setopt(easy, CURLOPT_PROTOCOLS_STR, state.request.requireTLS ? "https" : "http,https");
    // Keeps curl from using signals for its timeouts, which would affect the whole process.
    net().setopt(easy, CURLOPT_NOSIGNAL, 1L);
    net().setopt(easy, CURLOPT_ERRORBUFFER, state.errorBuffer);
    // curl must not follow redirects itself: nextHop() applies the rules on TLS, credentials,
    // method and loops, and onHeaderLine() marks the redirect for it.
    net().setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    net().setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
    net().setopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    net().setopt(easy, CURLOPT_HEADERDATA, &state);
    net().setopt(easy, CURLOPT_WRITEFUNCTION, &onBodyData);
    net().setopt(easy, CURLOPT_WRITEDATA, &state);
    // curl's progress reporting is off by default, and onProgress() would not be called without
    // this.
    net().setopt(easy, CURLOPT_NOPROGRESS, 0L);
    net().setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    net().setopt(easy, CURLOPT_XFERINFODATA, &state);
    if (state.request.decodeContent) {
        // Every encoding this libcurl decodes (gzip, deflate, br, zstd).
        net().setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    } else {
        // The body is passed on as the server sent it, still encoded if it was, and no encodings
        // are asked for on the caller's behalf.
        net().setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    if (state.request.connectionPool) {
        net().setopt(easy, CURLOPT_SHARE, state.request.connectionPool->handle());
        // Requests started together wait for the first connection and share it when the
        // server speaks HTTP/2, rather than each opening its own.
        net().setopt(easy, CURLOPT_PIPEWAIT, 1L);
    }
    if (isTLS(state.url)) {
        // The trust hook decides, host name included; curl's own checks would judge
        // before it and with a different store.
        net().setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        net().setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        net().setopt(easy, CURLOPT_CAINFO, static_cast<char*>(nullptr));
        net().setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        net().setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &prepareTLS);
        net().setopt(easy, CURLOPT_SSL_CTX_DATA, &state);
        // Tasks without a pool may still share with one another when they have neither a trust
        // handler nor a client credential: they are all judged by the same default evaluation and
        // show no certificate.
        const bool shared = state.request.connectionPool ||
                            (!state.request.serverTrustHandler && !state.request.clientCredential);
        if (!shared) {
            // Without a pool nothing says another task would decide alike: a reused
            // connection or resumed session would skip this task's decision.
            net().setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
            net().setopt(easy, CURLOPT_FORBID_REUSE, 1L);
            net().setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        }
    }

    bool hasContentType = false;
    bool hasExpect = false;
    for (const auto& [name, value] : state.headers) {
        hasContentType = hasContentType || HTTPResponseHead::sameName(name, "Content-Type");
        hasExpect = hasExpect || HTTPResponseHead::sameName(name, "Expect");
        // In curl's header lists "Name;" sends a field with an empty value, whereas "Name:" with
        // nothing after it removes the field. An empty value therefore needs the semicolon.
        const std::string field = value.empty() ? name + ";" : name + ": " + value;
        state.headerList = net().curl_slist_append(state.headerList, field.c_str());
    }
    if (!hasExpect) {
        // Stops curl from adding "Expect: 100-continue" on its own and then waiting for the server
        // before it sends a larger body. A caller who sets the field keeps it.
        state.headerList = net().curl_slist_append(state.headerList, "Expect:");
    }

    const std::string& method = state.method;
    if (state.sendsBody) {
        if (!hasContentType) {
            // Otherwise curl would name a form body on its own.
            state.headerList = net().curl_slist_append(state.headerList, "Content-Type:");
        }
        // With POST set and no POSTFIELDS, curl takes the body from onBodyRead(). Other methods
        // with a body, PUT for instance, go the same way, and CUSTOMREQUEST then changes nothing
        // but the method name.
        net().setopt(easy, CURLOPT_POST, 1L);
        net().setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(state.request.body->length()));
        net().setopt(easy, CURLOPT_READFUNCTION, &onBodyRead);
        net().setopt(easy, CURLOPT_READDATA, &state);
        net().setopt(easy, CURLOPT_SEEKFUNCTION, &onBodySeek);
        net().setopt(easy, CURLOPT_SEEKDATA, &state);
        if (method != "POST") {
            net().setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (method == "HEAD") {
        // Naming HEAD through CUSTOMREQUEST would not do: curl would then wait for a body that a
        // HEAD response does not have.
        net().setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET") {
        net().setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        net().setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    net().setopt(easy, CURLOPT_HTTPHEADER, state.headerList);
}

// The next hop of a redirect, as browsers make it; an error when it must not be made.
std::optional<NetworkError> nextHop(HTTPTask::State& state) {
    char* location = nullptr;
    // curl works out this absolute URL from the Location field although it does not follow it, so
    // relative locations are already resolved. The string belongs to the easy handle and is parsed
    // before the handle is used again.
    net().getinfo(state.easy, CURLINFO_REDIRECT_URL, &location);
    const auto next = location != nullptr ? URL::URLWithString(location) : std::nullopt;
    const int status = state.response ? state.response->statusCode : 0;
    // Checked without the TLS rule on purpose, so that a plain http target passes here and gets
    // the more exact InsecureRedirect below.
    if (!next || !isHTTPScheme(*next, false)) {
        return NetworkError{NetworkErrorKind::UnsupportedURL,
                            "A redirect led to a URL that cannot be loaded."};
    }
    if (state.request.requireTLS && !isTLS(*next)) {
        return NetworkError{NetworkErrorKind::InsecureRedirect,
                            descriptionOf(NetworkErrorKind::InsecureRedirect)};
    }
    if (++state.hops > kMaxRedirects) {
        return NetworkError{NetworkErrorKind::TooManyRedirects,
                            "More than 20 redirects: the request was given up."};
    }
    // A 303 turns everything but GET and HEAD into a GET; 301 and 302 do so for POST alone; 307
    // and 308 keep method and body. A PUT answered with 302 thus stays a PUT, and with 303 becomes
    // a GET. The fields describing the body go with it.
    if (status == 303 ? state.method != "GET" && state.method != "HEAD"
                      : (status == 301 || status == 302) && state.method == "POST") {
        state.method = "GET";
        state.sendsBody = false;
        std::erase_if(state.headers, [](const auto& field) {
            for (const char* name : {"Content-Type", "Content-Length", "Content-Encoding",
                                     "Content-Language", "Content-Location"}) {
                if (HTTPResponseHead::sameName(field.first, name)) {
                    return true;
                }
            }
            return false;
        });
    }
    // state.url is still the hop just finished, so the comparison is between neighbouring hops.
    // Removed fields stay removed for the rest of the task, even if a later redirect returns to
    // the first origin.
    if (originOf(*next) != originOf(state.url)) {
        // Credentials meant for one origin are not handed to another.
        std::erase_if(state.headers, [](const auto& field) {
            return HTTPResponseHead::sameName(field.first, "Authorization") ||
                   HTTPResponseHead::sameName(field.first, "Cookie");
        });
    }
    // The same request again can only lead where it led before.
    const std::string key = state.method + " " + next->absoluteString();
    // Requests with a body are left out of this check and are bounded by kMaxRedirects alone. The
    // method is part of the key, so a POST that becomes a GET on the same URL is not taken for a
    // loop.
    if (!state.sendsBody && !state.visited.insert(key).second) {
        return NetworkError{NetworkErrorKind::TooManyRedirects,
                            "The server redirected in a loop: the request was given up."};
    }
    state.url = *next;
    return std::nullopt;
}

std::optional<NetworkError> followRedirect(HTTPTask::State& state) {
    if (auto error = nextHop(state)) {
        return error;
    }
    auto& transport = Transport::shared();
    // Taken out and added again because curl starts a transfer when a handle is added, and the
    // options should change while it is outside. running_ is left alone: the easy pointer is the
    // same, so its entry still holds the task.
    net().curl_multi_remove_handle(transport.multi(), state.easy);
    configure(state);
    const CURLMcode code = net().curl_multi_add_handle(transport.multi(), state.easy);
    if (code != CURLM_OK) {
        return NetworkError{NetworkErrorKind::Unknown, net().curl_multi_strerror(code)};
    }
    return std::nullopt;
}

}  // namespace

HTTPTask::HTTPTask(std::unique_ptr<State> state) : state_(std::move(state)) {
}

HTTPTask::~HTTPTask() {
    // Asked first so that a task that never got a handle does not bring the transport into being.
    // A task in running_ is held by that map and cannot get here before it has been detached.
    if (state_->easy != nullptr) {
        Transport::shared().detach(*state_);
    }
    state_->closeFiles();
}

std::shared_ptr<HTTPTask> HTTPTask::start(Request request, Callbacks callbacks) {
    auto task = std::make_shared<HTTPTask>(
        std::make_unique<State>(std::move(request), std::move(callbacks)));
    auto& state = *task->state_;
    // A weak pointer, since the task owns the state and a shared one would keep both alive for
    // good.
    state.owner = task;

    const auto& url = state.request.url;
    if (!isHTTPScheme(url, false)) {
        completeLater(
            task, state,
            {NetworkErrorKind::UnsupportedURL, descriptionOf(NetworkErrorKind::UnsupportedURL)});
        return task;
    }
    // The scheme was accepted just above, so what fails now is plain http under requireTLS. The
    // order gives an unusable URL and a refused http URL different error kinds.
    if (!isHTTPScheme(url, state.request.requireTLS)) {
        completeLater(task, state,
                      {NetworkErrorKind::InsecureRedirect,
                       "A plain http request was refused: this request needs TLS."});
        return task;
    }
    std::string method = state.request.method;
    const bool badMethod =
        method.empty() || std::any_of(method.begin(), method.end(), [](unsigned char c) {
            return !std::isalpha(c) && c != '-' && c != '_';
        });
    // A line break in a name or value would start another line in the request, and a NUL would cut
    // the field short where configure() passes it on as a C string. A colon in a name would move
    // the border between name and value.
    const bool badHeader = std::any_of(
        state.request.headers.begin(), state.request.headers.end(), [](const auto& field) {
            return field.first.empty() || field.first.find(':') != std::string::npos ||
                   hasLineBreakOrNul(field.first) || hasLineBreakOrNul(field.second);
        });
    if (badMethod || badHeader) {
        completeLater(task, state,
                      {NetworkErrorKind::BadRequest, descriptionOf(NetworkErrorKind::BadRequest)});
        return task;
    }
    if (!net().loaded()) {
        // Said once in the log when the libraries were looked for.
        completeLater(
            task, state,
            {NetworkErrorKind::Unknown, fmt::format("HTTP is not available: {}", net().error())});
        return task;
    }
    auto& transport = Transport::shared();
    // Done after the check, so "get" is accepted and becomes "GET", the spelling that configure()
    // and nextHop() compare with.
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    state.method = method;
    state.sendsBody = state.request.body.has_value();
    state.headers = state.request.headers;
    state.easy = net().curl_easy_init();
    configure(state);

    // Set again right before the timer starts, so the time spent on setting up does not count as
    // idle time.
    state.lastActivity = Clock::now();
    state.idleTimer =
        g_timeout_add(static_cast<guint>(state.timeout() * 1000), &onIdleCheck, &state);
    try {
        // Adding the handle does not transfer anything yet: curl asks for a timer, and the main
        // loop starts the work from there. The task is therefore returned before its first event.
        transport.add(task, state);
    } catch (const std::exception& error) {
        Log::format("An HTTP task could not start: {}", error.what());
        // Frees the easy handle, the header list and the idle timer, so a timeout cannot come
        // before the completion posted next.
        transport.detach(state);
        completeLater(task, state,
                      {NetworkErrorKind::Unknown, descriptionOf(NetworkErrorKind::Unknown)});
    }
    return task;
}

void HTTPTask::cancel() {
    auto& state = *state_;
    if (state.finished) {
        return;
    }
    // Stops the transfer at once. The reference taken from the map keeps the task alive until self
    // is made, even if the caller has no other.
    const auto keepAlive = Transport::shared().detach(state);
    auto self = shared_from_this();
    // Marked now so nothing else is delivered; completed in a later turn.
    auto done = std::move(state.callbacks.didComplete);
    // Cleared after didComplete has been moved out, so events already queued find no callback.
    // This also releases what the callbacks captured without waiting for the posted turn.
    state.callbacks = {};
    state.finished = true;
    MainQueue::post([self, done = std::move(done)] {
        Result result;
        // The last response is passed along if one had come, but not the part of the body received
        // so far. self keeps the state readable until this runs.
        result.response = self->state_->response;
        result.error =
            NetworkError{NetworkErrorKind::Cancelled, descriptionOf(NetworkErrorKind::Cancelled)};
        if (done) {
            done(result);
        }
    });
}

bool HTTPTask::isFinished() const {
    // True as soon as cancel() has been called, which is before didComplete has run for it.
    return state_->finished;
}

const std::optional<HTTPURLResponse>& HTTPTask::response() const {
    // A reference into the task's state: it lasts as long as the task does, and its content
    // changes when the next hop's head is complete.
    return state_->response;
}

}  // namespace vellora::platform
