#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// A request body as a sequence of byte blocks and file ranges. Files are read while
// the body is sent, so a large upload never sits in memory.
struct HTTPBody {
    struct Segment {
        Bytes bytes;                 // used when file is empty
        std::filesystem::path file;  // the whole file, fileLength bytes of it
        std::uint64_t fileLength = 0;
    };

    std::vector<Segment> segments;

    static HTTPBody fromBytes(Bytes bytes);

    void appendBytes(Bytes bytes);
    void appendFile(std::filesystem::path file, std::uint64_t length);
    std::uint64_t length() const;
};

}  // namespace vellora::platform
