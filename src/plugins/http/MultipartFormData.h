#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/net/HTTPBody.h"
#include "platform/net/HTTPTask.h"

namespace vellora {

// Builds a multipart/form-data body part by part; files are read while it is sent.
class MultipartFormData {
  public:
    // A new random boundary.
    MultipartFormData();
    explicit MultipartFormData(std::string boundary) : boundary_(std::move(boundary)) {}

    // Whether a name, file name or type may go into a part's header: CR, LF and NUL would
    // end the line and forge parts, a quote would end the quoted value.
    static bool isSafeHeaderText(std::string_view text) {
        return text.find_first_of(std::string_view("\r\n\0\"", 4)) == std::string_view::npos;
    }

    void appendPartWithFormData(Bytes data, const std::string& name);
    void appendPartWithFileData(Bytes data, const std::string& name, const std::string& fileName,
                                const std::string& mimeType);
    // The file at the path (already resolved and allowed by the caller); false with the
    // reason when it is not a readable regular file.
    bool appendPartWithFile(const std::filesystem::path& file, const std::string& name,
                            const std::string& fileName, const std::string& mimeType,
                            std::string& error);

    const std::string& boundary() const { return boundary_; }
    bool empty() const { return parts_ == 0; }

    // Sets the multipart "Content-Type", "Content-Length" and the body when there is a
    // part; without parts the request is left as it is.
    void applyTo(platform::HTTPTask::Request& request) const;

  private:
    void beginPart(const std::vector<std::pair<std::string, std::string>>& headers);

    std::string boundary_;
    std::size_t parts_ = 0;
    platform::HTTPBody body_;
};

}  // namespace vellora
