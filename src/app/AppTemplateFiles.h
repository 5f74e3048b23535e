#pragma once

#include <span>
#include <string_view>

namespace vellora {

// A file the vellora binary carries: its path inside a new bundle and its bytes.
struct EmbeddedFile {
    std::string_view path;
    std::string_view bytes;
};

// The files `vellora create` writes, made from templates/app and js/ at build time.
std::span<const EmbeddedFile> appTemplateFiles();

}  // namespace vellora
