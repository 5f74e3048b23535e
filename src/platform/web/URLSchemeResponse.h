#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vellora::platform {

// The head of a custom scheme answer. The body's length is always the exact number of
// bytes the task received, whatever the headers say.
struct URLSchemeResponse {
    int statusCode = 200;
    // Sent as they are; a "Content-Type" here gives the MIME type when mimeType is empty.
    std::map<std::string, std::string> headers;
    std::optional<std::string> mimeType;
    // What the handler announced; checked against the bytes received at the end.
    std::optional<std::uint64_t> expectedContentLength;
};

}  // namespace vellora::platform
