/*
 * Builds the one session on first use and keeps it.
 */
#include "platform/media/AudioSession.h"

namespace vellora::platform {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

}  // namespace vellora::platform
