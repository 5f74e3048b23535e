#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vellora::test {

// An encrypted copy of a PDF made with qpdf (AES-256, the given user password, owner
// password "owner-secret"). False when qpdf is not installed or fails; callers skip then.
inline bool encryptPdfWithQpdf(const std::filesystem::path& source,
                               const std::filesystem::path& target, const std::string& password) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0) {
        return false;
    }
    // Paths come from the test's scratch folder; quote them for the shell anyway.
    const auto quote = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text) {
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return out + "'";
    };
    const std::string command = "qpdf --encrypt " + quote(password) + " owner-secret 256 -- " +
                                quote(source.string()) + " " + quote(target.string()) +
                                " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(target);
}

}  // namespace vellora::test
