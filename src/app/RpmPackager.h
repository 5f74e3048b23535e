#pragma once

#include "app/DebPackager.h"
#include "app/PackageContents.h"

namespace vellora {

// Makes an RPM of an application bundle with rpmbuild: the same tree as the Debian
// package. rpmbuild names the libraries the binaries link by their sonames, which every
// RPM distribution provides; the GStreamer plug-ins are named as Fedora names them.
class RpmPackager {
  public:
    static PackageOutcome package(const PackageOptions& options);
};

}  // namespace vellora
