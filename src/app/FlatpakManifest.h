#pragma once

#include "app/DebPackager.h"
#include "app/PackageContents.h"

namespace vellora {

// Writes what flatpak-builder needs to build the application as a Flatpak on the GNOME
// runtime (which has WebKitGTK 6.0), into OUT/<id>.flatpak/: the manifest <id>.json,
// the bundle, desktop entry, metainfo, icon and launcher. The manifest builds vellora
// from its sources and the libraries the runtime lacks from theirs, so it needs the
// network to build.
class FlatpakManifest {
  public:
    static PackageOutcome write(const PackageOptions& options);
};

}  // namespace vellora
