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
// The files `vellora create-plugin` writes, made from templates/plugin; names and texts
// hold the placeholders @PLUGIN_CLASS@ and @PLUGIN_SERVICE@.
std::span<const EmbeddedFile> pluginTemplateFiles();

}  // namespace vellora
