#pragma once

#include <gio/gio.h>

#include <filesystem>

namespace vellora::platform {

// Unix sockets for the channels between running instances and their controllers.

// The socket's address; null when the path is too long for one.
GSocketAddress* unixSocketAddress(const std::filesystem::path& socket);
// A connection to whoever listens there (giving up after timeoutSeconds, 0 for GIO's
// default); null when nobody does.
GSocketConnection* connectToUnixSocket(const std::filesystem::path& socket,
                                       unsigned timeoutSeconds = 0);
// A service bound to the path, not yet started, so the caller can connect to "incoming"
// first; null when another program already answers there or the path cannot be bound. A
// socket file left by a program that ended without cleaning up is replaced.
GSocketService* listenOnUnixSocket(const std::filesystem::path& socket);

}  // namespace vellora::platform
