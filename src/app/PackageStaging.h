#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vellora {

// A fresh temporary folder for laying out a package, removed with its contents at the end.
class PackageStaging {
  public:
    explicit PackageStaging(const std::string& name);
    ~PackageStaging();
    PackageStaging(const PackageStaging&) = delete;
    PackageStaging& operator=(const PackageStaging&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

// The ELF files (programs and libraries) among the regular files under a folder.
std::vector<std::filesystem::path> elfFilesUnder(const std::filesystem::path& folder);

}  // namespace vellora
