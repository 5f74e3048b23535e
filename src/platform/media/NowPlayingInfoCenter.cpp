/*
 * Creates the one shared center on first use and returns it.
 */
#include "platform/media/NowPlayingInfoCenter.h"

namespace vellora::platform {

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter() {
    static NowPlayingInfoCenter center;
    return center;
}

}  // namespace vellora::platform
