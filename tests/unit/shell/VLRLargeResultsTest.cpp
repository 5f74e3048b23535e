/*
 * Follows large results from publishing to a single fetch: without an origin there is no URL, with
 * one each result gets its own, and taking it by path removes it. One object passes through these
 * states in order, so each block relies on what the one before left behind.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/VLRLargeResults.h"

namespace vellora {
namespace {

std::shared_ptr<const platform::ResourceData> bytes(const char* text) {
    const std::string_view view(text);
    return platform::ResourceData::withBytes(platform::Bytes(view.begin(), view.end()));
}

TEST(VLRLargeResults, AResultIsFetchedOnceFromItsOwnUnguessableURL) {
    VLRLargeResults results;
    EXPECT_EQ(results.publish(bytes("x"), "text/plain"), std::nullopt)
        << "without a page of the application's scheme, results go as text";

    results.setOrigin("app://localhost");
    std::set<std::string> urls;
    for (int i = 0; i < 50; ++i) {
        const auto url = results.publish(bytes("payload"), "application/json");
        ASSERT_TRUE(url);
        ASSERT_TRUE(url->starts_with("app://localhost/_app_result_/")) << *url;
        EXPECT_EQ(url->size(), std::string("app://localhost/_app_result_/").size() + 32);
        urls.insert(*url);
    }
    // The set drops duplicates, so 50 entries mean that equal payloads still got 50 different
    // URLs.
    EXPECT_EQ(urls.size(), 50u);

    // take expects the path alone, so the origin is cut off and the rest starts with
    // "/_app_result_/".
    const std::string path = urls.begin()->substr(std::string("app://localhost").size());
    const auto taken = results.take(path);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->contentType, "application/json");
    EXPECT_EQ(std::string(taken->data->bytes().begin(), taken->data->bytes().end()), "payload");
    EXPECT_FALSE(results.take(path)) << "a second fetch finds nothing";
    EXPECT_FALSE(results.take("/_app_result_/"));
    EXPECT_FALSE(results.take("/index.html"));

    // A new page starts with nothing waiting.
    ASSERT_TRUE(results.publish(bytes("old page"), "text/plain"));
    results.dropWaiting();
    EXPECT_EQ(results.waitingCount(), 0u);
    ASSERT_TRUE(results.publish(bytes("old page"), "text/plain"));
    // The origin is unchanged, yet setting it again still empties the waiting results.
    results.setOrigin("app://localhost");
    EXPECT_EQ(results.waitingCount(), 0u);
}

}  // namespace
}  // namespace vellora
