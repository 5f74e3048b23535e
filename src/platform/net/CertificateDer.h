#pragma once

#include "platform/foundation/Json.h"
#include "platform/net/NetLibraries.h"

namespace vellora::platform {

// A certificate's DER bytes; empty when OpenSSL cannot encode it.
inline Bytes derOf(X509* certificate) {
    const int length = net().i2d_X509(certificate, nullptr);
    if (length <= 0) {
        return {};
    }
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    net().i2d_X509(certificate, &out);
    return der;
}

}  // namespace vellora::platform
