/*
 * Checks the tiling and fade constants of page tiles at compile time and passes the frame on.
 */
#include "plugins/document-viewer/screens/ReaderContentTile.h"

namespace vellora {

static_assert(platform::TiledLayerView::LevelsOfDetail == 16);
static_assert(platform::TiledLayerView::LevelsOfDetailBias == 15);
static_assert(ReaderContentTile::fadeDuration() == 0.001);

ReaderContentTile::ReaderContentTile(platform::Rect frame) : TiledLayerView(frame) {
}

}  // namespace vellora
