/*
 * Calls the form encoder and the two response serializers directly on in-memory values, with no
 * server and no run loop. Tables of cases fix the exact query text and the charset choice.
 * Responses are built by hand, so the declared charset and the body bytes can be varied
 * separately. The later tests show how the same text decoding feeds both a successful text result
 * and the error text of a binary refusal.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/net/HTTPURLResponse.h"
#include "plugins/http/BinaryResponseSerializer.h"
#include "plugins/http/HTTPRequestSerializer.h"
#include "plugins/http/TextResponseSerializer.h"

namespace vellora {
namespace {

TEST(HTTPSerializersTest, FormEncodingFlattensSortsAndEscapes) {
    struct Case {
        Json value;
        std::string query;
    };
    // Nested keys are written with brackets and then escaped: x inside a becomes a[x], sent as
    // a%5Bx%5D=1%202. Array items repeat the key with empty brackets, and a null leaves the key
    // without an equals sign.
    const std::vector<Case> cases = {
        {Json{{"b", {1, 2}}, {"a", {{"x", "1 2"}, {"y", nullptr}}}},
         "a%5Bx%5D=1%202&a%5By%5D&b%5B%5D=1&b%5B%5D=2"},
        {Json{{"t", true}, {"f", false}, {"n", 1.5}, {"w", 2.0}, {"i", -3}},
         "f=0&i=-3&n=1.5&t=1&w=2"},
        {Json{{"k", "-._~/?!$&'()*+,;=:#[]@é"}},
         "k=-._~/?%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A%23%5B%5D%40%C3%A9"},
        {Json{{"B", 1}, {"a", 2}}, "B=1&a=2"},  // case-sensitive order
        {Json{{"list", {{{"x", 1}}, {{"y", 2}}}}}, "list%5B%5D%5Bx%5D=1&list%5B%5D%5By%5D=2"},
        {Json::object(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTTPRequestSerializer::queryStringFromParameters(c.value), c.query)
            << c.value.dump();
    }
    // Bytes have no form value, so they throw instead of being dropped from the query.
    EXPECT_THROW(HTTPRequestSerializer::queryStringFromParameters(Json{{"b", Json::binary({1})}}),
                 HTTPRequestBuildError);
}

TEST(HTTPSerializersTest, TheCharsetRuleTriesOnlyTheNamedCandidateOrAllInOrder) {
    struct Case {
        std::string bytes;
        std::optional<std::string> charset;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {"abc", std::nullopt, "abc"},
        {"\xC3\xA9", std::nullopt, "é"},
        {"\x80", std::nullopt, "€"},  // Windows-1252
        {"\xE9", std::string("ISO-8859-2"), "é"},
        {"\xB1", std::string("iso-8859-2"), "ą"},
        {"\xE9", std::string("us-ascii"), std::nullopt},
        {std::string("\x00\x41", 2), std::string("UTF-16"), "A"},
        {"\x82\xA0", std::string("Shift_JIS"), std::nullopt},  // not a candidate
        {"\xD0\xB0", std::string("KOI8-R"), std::nullopt},
        {"\xE9", std::string("utf-8"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Despite its name this holds a response; the encoding is read from its header below.
        const auto encoding =
            c.charset ? platform::HTTPURLResponse(
                            *platform::URL::URLWithString("http://h/"), 200, "HTTP/1.1",
                            {{"content-type", "text/plain; charset=" + *c.charset}})
                      : platform::HTTPURLResponse(*platform::URL::URLWithString("http://h/"), 200,
                                                  "HTTP/1.1", {});
        const auto name = TextResponseSerializer::getEncoding(encoding);
        // A charset name can be recognised and still not decode: Shift_JIS yields a name here, but
        // the body then comes back as nothing.
        EXPECT_EQ(name.has_value(), c.charset.has_value()) << c.bytes;
        EXPECT_EQ(
            TextResponseSerializer::decodeResponseData(Bytes(c.bytes.begin(), c.bytes.end()), name),
            c.text)
            << c.charset.value_or("none");
    }
}

TEST(HTTPSerializersTest, AnUnknownCharsetNameCountsAsNone) {
    const platform::HTTPURLResponse response(
        *platform::URL::URLWithString("http://h/"), 200, "HTTP/1.1",
        {{"Content-Type", "text/html; Charset=\"x-no-such\""}});
    EXPECT_EQ(TextResponseSerializer::getEncoding(response), std::nullopt);
    // The unknown name is no failure: the body is tried against the candidates in turn, as if no
    // charset had been declared.
    const auto outcome =
        TextResponseSerializer().responseObjectForResponse(response, Bytes{'o', 'k'});
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.data, "ok");
}

TEST(HTTPSerializersTest, BinaryRefusalCarriesTheBodyTextWhenItDecodes) {
    const platform::HTTPURLResponse failed(*platform::URL::URLWithString("http://h/"), 500,
                                           "HTTP/1.1",
                                           {{"Content-Type", "text/plain; charset=shift_jis"}});
    auto outcome =
        BinaryResponseSerializer().responseObjectForResponse(failed, Bytes{'b', 'a', 'd'});
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.errorBodyText, std::nullopt) << "Shift_JIS is no candidate";
    const platform::HTTPURLResponse plain(*platform::URL::URLWithString("http://h/"), 503,
                                          "HTTP/1.1", {});
    outcome = BinaryResponseSerializer().responseObjectForResponse(plain, Bytes{'b', 'a', 'd'});
    EXPECT_EQ(outcome.errorBodyText, "bad");
    // The body is still delivered as Base64 next to the error text: the three bytes of "bad"
    // encode to YmFk.
    EXPECT_EQ(outcome.data, "YmFk");
}

}  // namespace
}  // namespace vellora
