#include "plugins/http/MultipartFormData.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace vellora {
namespace {

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A field or file name inside the quotes of a part's header, encoded as browsers do: a
// page's name cannot end the quotes, the header line or the part.
std::string quoted(const std::string& name) {
    std::string text = "\"";
    for (const char c : name) {
        if (c == '"') {
            text += "%22";
        } else if (c == '\r') {
            text += "%0D";
        } else if (c == '\n') {
            text += "%0A";
        } else {
            text += c;
        }
    }
    text += '"';
    return text;
}

// A type with a line break or another control character would start header lines of
// its own: such a type is sent as plain bytes.
std::string contentType(const std::string& mimeType) {
    const bool clean = std::none_of(mimeType.begin(), mimeType.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    return clean ? mimeType : std::string("application/octet-stream");
}

}  // namespace

MultipartFormData::MultipartFormData() {
    std::random_device random;
    char text[40];
    // Two random draws give 16 hex digits after the 9-character prefix, 25 characters in all,
    // which fit the buffer.
    std::snprintf(text, sizeof text, "Boundary+%08X%08X", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    boundary_ = text;
}

void MultipartFormData::beginPart(const std::vector<std::pair<std::string, std::string>>& headers) {
    // The line break before a delimiter belongs to the delimiter and not to the content before it,
    // so a part ends exactly at its last byte. The first delimiter has nothing before it and goes
    // without.
    std::string head = parts_ == 0 ? "--" + boundary_ + "\r\n" : "\r\n--" + boundary_ + "\r\n";
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    // The empty line ends the part's headers; what is appended next is content.
    head += "\r\n";
    body_.appendBytes(bytesOf(head));
    ++parts_;
}

void MultipartFormData::appendPartWithFormData(Bytes data, const std::string& name) {
    beginPart({{"Content-Disposition", "form-data; name=" + quoted(name)}});
    body_.appendBytes(std::move(data));
}

void MultipartFormData::appendPartWithFileData(Bytes data, const std::string& name,
                                               const std::string& fileName,
                                               const std::string& mimeType) {
    beginPart({{"Content-Disposition",
                "form-data; name=" + quoted(name) + "; filename=" + quoted(fileName)},
               {"Content-Type", contentType(mimeType)}});
    body_.appendBytes(std::move(data));
}

bool MultipartFormData::appendPartWithFile(const std::filesystem::path& file,
                                           const std::string& name, const std::string& fileName,
                                           const std::string& mimeType, std::string& error) {
    std::error_code failure;
    if (!std::filesystem::is_regular_file(file, failure)) {
        error = "File URL not reachable.";
        return false;
    }
    const auto size = std::filesystem::file_size(file, failure);
    if (failure) {
        error = "File URL not reachable.";
        return false;
    }
    beginPart({{"Content-Disposition",
                "form-data; name=" + quoted(name) + "; filename=" + quoted(fileName)},
               {"Content-Type", contentType(mimeType)}});
    body_.appendFile(file, size);
    return true;
}

void MultipartFormData::applyTo(platform::HTTPTask::Request& request) const {
    if (parts_ == 0) {
        return;
    }
    platform::HTTPBody body = body_;
    body.appendBytes(bytesOf("\r\n--" + boundary_ + "--\r\n"));
    // The serializer may already have put in its form Content-Type, and script may have set one of
    // its own. Neither would name the boundary used in this body, so both headers are dropped in
    // any letter case and written anew.
    std::erase_if(request.headers, [](const auto& header) {
        return sameName(header.first, "Content-Type") || sameName(header.first, "Content-Length");
    });
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary_);
    // Counted after the closing delimiter has been added, since that is part of the length.
    request.headers.emplace_back("Content-Length", std::to_string(body.length()));
    request.body = std::move(body);
}

}  // namespace vellora
