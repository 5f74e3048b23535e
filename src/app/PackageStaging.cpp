/*
 * Gives packaging code a scratch folder tied to an object's lifetime, and a search for ELF files
 * by content rather than by name or mode. Paths under the folder are good only while the object
 * lives, because its destructor deletes the tree.
 */
#include "app/PackageStaging.h"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <system_error>

namespace vellora {

namespace fs = std::filesystem;

PackageStaging::PackageStaging(const std::string& name) {
    std::error_code error;
    std::string pattern =
        (fs::temp_directory_path(error) / fmt::format("vellora-{}-XXXXXX", name)).string();
    // mkdtemp creates the folder and writes its final name over the X's in pattern, so pattern is
    // the real path only after this call succeeds.
    if (::mkdtemp(pattern.data()) != nullptr) {
        folder_ = pattern;
    } else {
        folder_ = fs::temp_directory_path(error) / fmt::format("vellora-{}-{}", name, ::getpid());
        fs::remove_all(folder_, error);
        fs::create_directories(folder_, error);
    }
}

PackageStaging::~PackageStaging() {
    std::error_code error;
    fs::remove_all(folder_, error);
}

std::vector<fs::path> elfFilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        std::array<char, 4> magic{};
        std::ifstream in(it->path(), std::ios::binary);
        // The read fails for a file shorter than four bytes, so an empty file is skipped without
        // comparing magic.
        if (in.read(magic.data(), magic.size()) &&
            magic == std::array<char, 4>{0x7f, 'E', 'L', 'F'}) {
            files.push_back(it->path());
        }
    }
    return files;
}

}  // namespace vellora
