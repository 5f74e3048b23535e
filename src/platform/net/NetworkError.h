#pragma once

#include <string>

namespace vellora::platform {

// Why a network task ended without a complete response. HTTPTask.cpp lists which
// transport failures map to which kind.
enum class NetworkErrorKind {
    Cancelled,               // the task was cancelled by its owner
    TimedOut,                // nothing moved for the task's time-out
    CannotConnect,           // the host refused or could not be reached
    HostNotFound,            // the name did not resolve
    SecureConnectionFailed,  // TLS handshake failed or the server's trust was refused
    TooManyRedirects,
    UnsupportedURL,     // not an http or https URL, or a URL the transport cannot use
    NotConnected,       // no network at all
    ConnectionLost,     // the connection broke in the middle
    BadServerResponse,  // the reply was not HTTP
    CannotWriteToFile,  // the body could not be stored where it was to go
    CannotReadFile,     // a file of the request body could not be read
    BadRequest,         // the request itself was refused before it was sent
    ResponseTooLarge,   // the body grew past the task's in-memory limit
    InsecureRedirect,   // a hop would have left TLS where TLS was required
    Unknown,
};

struct NetworkError {
    NetworkErrorKind kind = NetworkErrorKind::Unknown;
    // A sentence for people; never holds body bytes or header values.
    std::string description;
};

}  // namespace vellora::platform
