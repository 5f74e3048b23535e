/*
 * Builds the shared factory as a function-local static, so racing first calls still construct it
 * once.
 */
#include "webview/VLRWebViewProcessPoolFactory.h"

namespace vellora {

VLRWebViewProcessPoolFactory& VLRWebViewProcessPoolFactory::sharedFactory() {
    static VLRWebViewProcessPoolFactory factory;
    return factory;
}

}  // namespace vellora
