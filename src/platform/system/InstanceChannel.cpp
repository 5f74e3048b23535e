/*
 * Carries one-line messages from a second start of an application to the one already running. Both
 * sides derive the same socket path from the sandbox home; the later one connects, writes its line
 * and closes, while the running one reads it in the service's "incoming" handler and passes it to
 * onMessage. Creating and connecting the sockets is left to the helpers in UnixSocket.
 */
#include "platform/system/InstanceChannel.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <cstring>
#include <system_error>

#include "platform/system/UnixSocket.h"

namespace vellora::platform {

namespace fs = std::filesystem;

struct InstanceChannel::Impl {
    fs::path path;
    GSocketService* service = nullptr;
    std::function<void(const std::string&)> onMessage;

    // A null service means listening failed. The file at the path may then belong to a running
    // instance, so it is left alone.
    ~Impl() {
        if (service != nullptr) {
            g_socket_service_stop(service);
            g_socket_listener_close(G_SOCKET_LISTENER(service));
            g_object_unref(service);
            std::error_code error;
            fs::remove(path, error);
        }
    }

    static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                               gpointer self) {
        // One short line; the sender waits for nothing, so a blocking read is brief.
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        // One byte more than the limit leaves room for the newline: 8192 bytes and "\n" fill the
        // buffer exactly, while 8193 bytes without one stay over the limit and are dropped below.
        std::string message(kMaxMessage + 1, '\0');
        gsize read = 0;
        // Returns once the buffer is full or the sender closes its end, which send does right
        // after writing.
        g_input_stream_read_all(in, message.data(), message.size(), &read, nullptr, nullptr);
        message.resize(read);
        if (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        if (!message.empty() && message.size() <= kMaxMessage &&
            message.find('\n') == std::string::npos) {
            static_cast<Impl*>(self)->onMessage(message);
        }
        return TRUE;
    }
};

fs::path InstanceChannel::socketPathFor(const fs::path& home) {
    std::error_code error;
    // Different spellings of one home, such as a relative path or one through a symbolic link,
    // give the same key. The weak form also accepts a home that does not exist yet.
    const std::string key = fs::weakly_canonical(fs::absolute(home), error).string();
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), -1);
    // The first 16 hex digits of the digest keep the name short, since a Unix socket address holds
    // only a short path.
    const fs::path path =
        fs::path(g_get_user_runtime_dir()) / "vellora" / fmt::format("{:.16}.socket", digest);
    g_free(digest);
    return path;
}

bool InstanceChannel::send(const fs::path& socket, const std::string& message) {
    // The newline ends a message on the wire, so one inside the text is refused before connecting.
    if (message.empty() || message.size() > kMaxMessage ||
        message.find('\n') != std::string::npos) {
        return false;
    }
    GSocketConnection* connection = connectToUnixSocket(socket);
    if (connection == nullptr) {
        return false;
    }
    const std::string line = message + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    const bool sent = g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr,
                                                nullptr) != FALSE;
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
    return sent;
}

std::unique_ptr<InstanceChannel> InstanceChannel::listen(
    const fs::path& socket, std::function<void(const std::string&)> onMessage) {
    std::error_code error;
    fs::create_directories(socket.parent_path(), error);
    // Also tightens a folder that already existed. If creating it failed, this call fails too, so
    // the single check of error covers both steps.
    fs::permissions(socket.parent_path(), fs::perms::owner_all, error);
    if (error) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = socket;
    impl->onMessage = std::move(onMessage);
    // Null too when another instance listens there.
    impl->service = listenOnUnixSocket(socket);
    if (impl->service == nullptr) {
        return nullptr;
    }
    // The handler gets a bare Impl pointer. It stays valid because moving the unique_ptr into the
    // channel does not move the Impl, whose destructor stops the service.
    g_signal_connect(impl->service, "incoming", G_CALLBACK(Impl::onIncoming), impl.get());
    g_socket_service_start(impl->service);
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(impl)));
}

InstanceChannel::InstanceChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
}

InstanceChannel::~InstanceChannel() = default;

}  // namespace vellora::platform
