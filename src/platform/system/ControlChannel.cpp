/*
 * Carries one-line text requests between processes of the same user over a Unix socket. On the
 * serving side, listen checks the folder, binds the socket and starts a GIO service; each
 * connection becomes an Exchange that reads a line, passes it to onRequest, writes one line back
 * and deletes itself. Serving needs a running main loop. The client side, request, blocks, so
 * calling it on the thread whose loop serves the same socket would keep the answer from coming.
 */
#include "platform/system/ControlChannel.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

#include "platform/system/UnixSocket.h"

namespace vellora::platform {

namespace fs = std::filesystem;

namespace {

// Makes the folder (and its parent) if needed; true when it is a real folder of this
// user that nobody else may enter.
bool isPrivateFolder(const fs::path& folder) {
    // The parent comes first because mkdir creates a single level; anything above the parent must
    // already exist.
    for (const auto& path : {folder.parent_path(), folder}) {
        // An existing entry is accepted here because the checks below judge whatever is there.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        struct stat facts {};
        // lstat does not follow links, so a symbolic link to a folder is refused. The mask keeps
        // group and other bits: 0750 leaves 050 and fails, 0700 leaves 0 and passes.
        if (::lstat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) ||
            facts.st_uid != ::getuid() || (facts.st_mode & 077) != 0) {
            return false;
        }
    }
    return true;
}

// The name becomes a single path component: no slash can occur, and barring a leading dot rules
// out "." and "..".
bool isPlainName(const std::string& name) {
    return !name.empty() && name.size() <= 200 && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' ||
                      c == '_';
           });
}

}  // namespace

// Shared so that an Exchange can hold a weak reference and find out whether the channel still
// exists.
struct ControlChannel::Impl : std::enable_shared_from_this<ControlChannel::Impl> {
    fs::path path;
    GSocketService* service = nullptr;
    std::function<std::string(const std::string&)> onRequest;

    ~Impl() {
        // Null when listen could not bind. The socket file is then left alone, since it may belong
        // to another running instance.
        if (service != nullptr) {
            g_socket_service_stop(service);
            // Stopping only ends the accepting of connections; closing the listener releases the
            // socket itself.
            g_socket_listener_close(G_SOCKET_LISTENER(service));
            g_object_unref(service);
            std::error_code error;
            fs::remove(path, error);
        }
    }

    // One connection: read up to a line break, answer, close. Reads are asynchronous so
    // a client that sends nothing holds up nothing.
    struct Exchange {
        // Weak, so an open connection does not keep the channel alive.
        std::weak_ptr<Impl> channel;
        GSocketConnection* connection = nullptr;
        std::string received;
        // A member and not a local, because the asynchronous write uses these bytes until
        // onWritten runs.
        std::string answer;
        char buffer[1024];

        // Each way an exchange ends goes through this destructor, which closes the connection and
        // drops the reference taken in onIncoming.
        ~Exchange() {
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            g_object_unref(connection);
        }
        // Only one read is pending at a time: onRead starts the next one after storing the
        // previous bytes.
        void readMore() {
            g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection)), buffer,
                                      sizeof buffer, G_PRIORITY_DEFAULT, nullptr, &Exchange::onRead,
                                      this);
        }
        static void onRead(GObject* stream, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<Exchange*>(data);
            const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
            // Zero means the client closed its side, negative means an error. An unfinished line
            // is dropped unanswered.
            if (n <= 0) {
                delete self;
                return;
            }
            self->received.append(self->buffer, static_cast<std::size_t>(n));
            const auto end = self->received.find('\n');
            if (end == std::string::npos) {
                // Bounds what a client can make this process store without ever sending a line
                // break.
                if (self->received.size() > kMaxLine) {
                    delete self;
                } else {
                    self->readMore();
                }
                return;
            }
            // Drops the break and whatever followed it: "status\nmore" becomes "status", as a
            // connection carries one request.
            self->received.resize(end);
            // The channel may have gone while the read was pending. The locked pointer also keeps
            // Impl alive during onRequest, even if the handler destroys the channel.
            const auto channel = self->channel.lock();
            if (!channel) {
                delete self;
                return;
            }
            self->answer = channel->onRequest(self->received);
            // The client stops at the first break, so inner ones become spaces: "a\nb" is sent as
            // "a b" plus the final break.
            std::replace(self->answer.begin(), self->answer.end(), '\n', ' ');
            self->answer += '\n';
            g_output_stream_write_all_async(
                g_io_stream_get_output_stream(G_IO_STREAM(self->connection)), self->answer.data(),
                self->answer.size(), G_PRIORITY_DEFAULT, nullptr, &Exchange::onWritten, self);
        }
        // The exchange ends whether or not the write succeeded.
        static void onWritten(GObject* stream, GAsyncResult* result, gpointer data) {
            g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
            delete static_cast<Exchange*>(data);
        }
    };

    static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                               gpointer self) {
        auto* exchange = new Exchange;
        exchange->channel = static_cast<Impl*>(self)->weak_from_this();
        // The signal only lends the connection, and the exchange outlives this call, so it takes
        // its own reference.
        exchange->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
        exchange->readMore();
        return TRUE;
    }
};

// For "main" this gives vellora/control/main.socket under the user's runtime folder. Those two
// folders are the ones isPrivateFolder creates.
std::optional<fs::path> ControlChannel::socketPathFor(const std::string& name) {
    if (!isPlainName(name)) {
        return std::nullopt;
    }
    return fs::path(g_get_user_runtime_dir()) / "vellora" / "control" / (name + ".socket");
}

std::optional<std::string> ControlChannel::request(const fs::path& socket, const std::string& line,
                                                   unsigned timeoutSeconds) {
    // A break inside the line would make the server see only the part before it.
    if (line.find('\n') != std::string::npos || line.size() > kMaxLine) {
        return std::nullopt;
    }
    GSocketConnection* connection = connectToUnixSocket(socket, timeoutSeconds);
    if (connection == nullptr) {
        return std::nullopt;
    }
    const std::string out = line + "\n";
    std::optional<std::string> answer;
    if (g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)),
                                  out.data(), out.size(), nullptr, nullptr, nullptr) != FALSE) {
        std::string received;
        char buffer[1024];
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        for (;;) {
            const gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
            // End of stream and errors both end the loop; without a complete line the result is
            // nothing, not a partial answer.
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
            if (received.find('\n') != std::string::npos || received.size() > kMaxLine) {
                break;
            }
        }
        if (const auto end = received.find('\n'); end != std::string::npos) {
            answer = received.substr(0, end);
        }
    }
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
    return answer;
}

std::unique_ptr<ControlChannel> ControlChannel::listen(
    const fs::path& socket, std::function<std::string(const std::string&)> onRequest) {
    // Checked before binding, so no socket is created in a folder other users can enter.
    if (!isPrivateFolder(socket.parent_path())) {
        return nullptr;
    }
    auto impl = std::make_shared<Impl>();
    impl->path = socket;
    // Must not be empty: onRead calls it without a test.
    impl->onRequest = std::move(onRequest);
    // Null too when another instance of the application answers there.
    impl->service = listenOnUnixSocket(socket);
    if (impl->service == nullptr) {
        return nullptr;
    }
    // The handler receives a raw pointer; ~Impl stops and closes the service before the object
    // goes.
    g_signal_connect(impl->service, "incoming", G_CALLBACK(Impl::onIncoming), impl.get());
    g_socket_service_start(impl->service);
    return std::unique_ptr<ControlChannel>(new ControlChannel(std::move(impl)));
}

ControlChannel::ControlChannel(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {
}

// Dropping the last reference runs ~Impl, which removes the socket file. A request being handled
// at that moment delays this until its exchange lets go.
ControlChannel::~ControlChannel() = default;

}  // namespace vellora::platform
