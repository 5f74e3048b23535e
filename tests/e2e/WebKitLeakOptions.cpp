// Points the leak checker at WebKitLeaks.supp beside this file (the compiler gives this
// file's absolute path), so web engine internals are not reported as the project's leaks.
#include <array>
#include <cstddef>
#include <string_view>

namespace {

constexpr std::string_view kThisFile = __FILE__;
constexpr std::string_view kFolder = kThisFile.substr(0, kThisFile.rfind('/') + 1);
constexpr std::string_view kOption = "suppressions=";
constexpr std::string_view kList = "WebKitLeaks.supp";

constexpr auto kOptions = [] {
    std::array<char, kOption.size() + kFolder.size() + kList.size() + 1> text{};
    std::size_t at = 0;
    for (const std::string_view part : {kOption, kFolder, kList}) {
        for (const char c : part) {
            text[at++] = c;
        }
    }
    return text;
}();

}  // namespace

extern "C" const char* __lsan_default_options();

extern "C" const char* __lsan_default_options() {
    return kOptions.data();
}
