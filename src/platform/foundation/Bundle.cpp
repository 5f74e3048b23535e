#include "platform/foundation/Bundle.h"

#include <system_error>

namespace vellora::platform {

Bundle::Bundle(std::filesystem::path bundlePath) : path_(std::move(bundlePath)) {
}

Bundle& Bundle::mainBundle() {
    static Bundle bundle(std::filesystem::current_path());
    return bundle;
}

void Bundle::setMainBundlePath(std::filesystem::path bundlePath) {
    mainBundle().path_ = std::filesystem::absolute(std::move(bundlePath));
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view directory) const {
    if (name.empty()) {
        return std::nullopt;
    }
    std::string fileName(name);
    if (!type.empty()) {
        fileName += '.';
        fileName += type;
    }
    const auto candidate = (directory.empty() ? path_ : path_ / directory) / fileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) {
        return std::nullopt;
    }
    return std::filesystem::absolute(candidate, error).lexically_normal().string();
}

}  // namespace vellora::platform
