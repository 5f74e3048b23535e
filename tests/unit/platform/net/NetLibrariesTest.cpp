/*
 * Checks the table of curl and OpenSSL functions that is filled by loading the libraries at run
 * time. One test calls through the shared table to show that its entries work; the other builds
 * separate tables from bad library names and checks that loading fails with an error naming the
 * culprit.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/net/NetLibraries.h"

namespace vellora::platform {
namespace {

TEST(NetLibrariesTest, TheProgramsLibrariesLoadAndWork) {
    const auto& libraries = NetLibraries::shared();
    ASSERT_TRUE(libraries.loaded()) << libraries.error();
    EXPECT_EQ(&libraries, &NetLibraries::shared());

    CURL* easy = libraries.curl_easy_init();
    ASSERT_NE(easy, nullptr);
    // This only stores the URL. No transfer is performed, so the reserved host name is never
    // looked up.
    EXPECT_EQ(libraries.setopt(easy, CURLOPT_URL, "https://example.invalid/"), CURLE_OK);
    char* url = nullptr;
    EXPECT_EQ(libraries.getinfo(easy, CURLINFO_EFFECTIVE_URL, &url), CURLE_OK);
    ASSERT_NE(url, nullptr);
    // The text belongs to the handle, so it is compared before the handle is cleaned up.
    EXPECT_EQ(std::string(url), "https://example.invalid/");
    libraries.curl_easy_cleanup(easy);

    // The stack helpers go through the table.
    STACK_OF(X509)* stack = libraries.newCertificateStack();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(libraries.count(stack), 0);
    X509_STORE* store = libraries.X509_STORE_new();
    EXPECT_NE(store, nullptr);
    libraries.X509_STORE_free(store);
    libraries.freeCertificates(stack);
}

// In each row one of the three names is bad and the other two are the usual ones, so the error has
// to point at the bad one.
TEST(NetLibrariesTest, AMissingLibraryOrFunctionIsNamedNotFollowed) {
    const struct {
        const char* curl;
        const char* ssl;
        const char* crypto;
        const char* named;
    } cases[] = {
        {"libvellora-absent-curl.so.4", "libssl.so.3", "libcrypto.so.3",
         "libvellora-absent-curl.so.4"},
        {"libcurl.so.4", "libssl.so.3", "libvellora-absent-crypto.so.3",
         "libvellora-absent-crypto.so.3"},
        // Loads, but is not the library asked for: the first function it lacks is named.
        {"libc.so.6", "libssl.so.3", "libcrypto.so.3",
         "libc.so.6 has no function curl_global_init"},
        {"libcurl.so.4", "libc.so.6", "libcrypto.so.3",
         "libc.so.6 has no function SSL_CTX_set_cert_verify_callback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const NetLibraries libraries(c.curl, c.ssl, c.crypto);
        EXPECT_FALSE(libraries.loaded());
        // Searches for the name instead of comparing the whole text, which leaves room for other
        // words around it.
        EXPECT_NE(libraries.error().find(c.named), std::string::npos) << libraries.error();
    }
}

}  // namespace
}  // namespace vellora::platform
