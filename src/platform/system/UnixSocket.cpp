/*
 * Turns file paths into Unix socket addresses and opens either end of a connection on them. The
 * listening side first uses the connecting side as a probe, to tell a live listener from a file
 * left behind.
 */
#include "platform/system/UnixSocket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <system_error>

namespace vellora::platform {

namespace fs = std::filesystem;

GSocketAddress* unixSocketAddress(const fs::path& socket) {
    sockaddr_un native{};
    native.sun_family = AF_UNIX;
    // Equality is refused too, because the terminating zero copied below needs a byte: with a
    // 108-byte sun_path the longest path is 107 bytes.
    if (socket.native().size() >= sizeof(native.sun_path)) {
        return nullptr;
    }
    std::memcpy(native.sun_path, socket.c_str(), socket.native().size() + 1);
    return g_socket_address_new_from_native(&native, sizeof(native));
}

GSocketConnection* connectToUnixSocket(const fs::path& socket, unsigned timeoutSeconds) {
    GSocketAddress* address = unixSocketAddress(socket);
    if (address == nullptr) {
        return nullptr;
    }
    GSocketClient* client = g_socket_client_new();
    if (timeoutSeconds > 0) {
        // The limit covers later reads and writes on the connection as well as connecting.
        g_socket_client_set_timeout(client, timeoutSeconds);
    }
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    g_object_unref(address);
    g_object_unref(client);
    return connection;
}

GSocketService* listenOnUnixSocket(const fs::path& socket) {
    // This must come before the removal below, which would otherwise take the path away from a
    // running program.
    if (GSocketConnection* running = connectToUnixSocket(socket)) {
        g_object_unref(running);
        return nullptr;
    }
    std::error_code error;
    // Binding fails on an existing file, even a dead one. The error is ignored because usually
    // there is nothing to remove, and a file that stays makes the bind fail.
    fs::remove(socket, error);
    GSocketAddress* address = unixSocketAddress(socket);
    if (address == nullptr) {
        return nullptr;
    }
    GSocketService* service = g_socket_service_new();
    const bool bound = g_socket_listener_add_address(
                           G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                           G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr) != FALSE;
    // The listener does not need this reference any more, so it is dropped whether or not binding
    // worked.
    g_object_unref(address);
    if (!bound) {
        g_object_unref(service);
        return nullptr;
    }
    return service;
}

}  // namespace vellora::platform
