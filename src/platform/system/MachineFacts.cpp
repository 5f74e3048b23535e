/*
 * Collects the hardware vendor and product, the distribution name and version, and the kernel's
 * machine type into one MachineFacts. Sources that cannot be read leave their fields empty, so
 * read has no failure result. current runs read with the system's own paths on its first call and
 * hands out that same object afterwards.
 */
#include "platform/system/MachineFacts.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace vellora::platform {
namespace {

// A DMI attribute is one line; the table pads some with spaces.
std::string readAttribute(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    // With the text "  Board X  " end is 8 and begin is 2, so "Board X" remains. A line of blanks
    // alone has no end, and begin is then not used.
    const auto end = line.find_last_not_of(" \t\r\n");
    const auto begin = line.find_first_not_of(" \t");
    return end == std::string::npos ? std::string() : line.substr(begin, end - begin + 1);
}

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Quotes come off only as a matching pair, so a lone quote is kept as text. Then each backslash
// gives way to the character after it: a\$b becomes a$b, while a backslash at the very end stays.
std::string unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        out += value[i];
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> MachineFacts::parseOsRelease(std::string_view text) {
    std::map<std::string, std::string> values;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // A carriage return left here would hide the closing quote from unquote.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The first equals sign splits the line, so later ones belong to the value.
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos || equals == 0) {
            continue;
        }
        const std::string_view key(line.data(), equals);
        bool valid = true;
        for (const char c : key) {
            valid = valid && isNameCharacter(c);
        }
        if (valid) {
            // A key given twice keeps its last value.
            values[std::string(key)] = unquote(std::string_view(line).substr(equals + 1));
        }
    }
    return values;
}

MachineFacts MachineFacts::read(const std::filesystem::path& dmiFolder,
                                const std::vector<std::filesystem::path>& osReleaseFiles) {
    MachineFacts facts;
    facts.vendor = readAttribute(dmiFolder / "sys_vendor");
    facts.product = readAttribute(dmiFolder / "product_name");
    for (const auto& file : osReleaseFiles) {
        std::ifstream in(file);
        if (!in) {
            continue;
        }
        std::ostringstream text;
        text << in.rdbuf();
        const auto values = parseOsRelease(text.str());
        if (const auto it = values.find("NAME"); it != values.end()) {
            facts.osName = it->second;
        }
        if (const auto it = values.find("VERSION_ID"); it != values.end()) {
            facts.osVersion = it->second;
        }
        // The first file that opens settles it, even when it lacks a name or version; later files
        // are not merged in.
        break;
    }
    utsname names{};
    if (::uname(&names) == 0) {
        facts.machine = names.machine;
    }
    return facts;
}

const MachineFacts& MachineFacts::current() {
    static const MachineFacts facts =
        read("/sys/class/dmi/id", {"/etc/os-release", "/usr/lib/os-release"});
    return facts;
}

}  // namespace vellora::platform
