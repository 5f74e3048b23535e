#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"

namespace vellora::platform {
namespace {

using Strings = std::vector<std::string>;
constexpr std::nullopt_t none = std::nullopt;

TEST(URL, SplitsTextIntoItsComponentsAndKeepsTheTextAsGiven) {
    struct Case {
        const char* text;
        const char* scheme;
        std::optional<std::string> host;
        std::optional<int> port;
        std::optional<std::string> user;
        std::optional<std::string> password;
        const char* path;
        const char* encodedPath;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    const Case cases[] = {
        {"http://us%20er:pa%3Ass@Example.COM:8080/a/b%20c?x=1&y=%20#frag", "http", "Example.COM",
         8080, "us er", "pa:ss", "/a/b c", "/a/b%20c", "x=1&y=%20", "frag"},
        {"HTTPS://[2001:db8::1]:443/", "HTTPS", "2001:db8::1", 443, none, none, "/", "/", none,
         none},
        {"http://[::1]/x", "http", "::1", none, none, none, "/x", "/x", none, none},
        {"ftp://anonymous@h/", "ftp", "h", none, "anonymous", none, "/", "/", none, none},
        {"http://%41b.example/", "http", "Ab.example", none, none, none, "/", "/", none, none},
        {"file:///tmp/a%20b.txt", "file", "", none, none, none, "/tmp/a b.txt", "/tmp/a%20b.txt",
         none, none},
        {"app://localhost/index.html?x#y", "app", "localhost", none, none, none, "/index.html",
         "/index.html", "x", "y"},
        {"vlrfile://localhost/persistent/a%20b/", "vlrfile", "localhost", none, none, none,
         "/persistent/a b/", "/persistent/a%20b/", none, none},
        {"vlrfile://localhost/temporary/x.txt?v=%41", "vlrfile", "localhost", none, none, none,
         "/temporary/x.txt", "/temporary/x.txt", "v=%41", none},
        {"vlrfile://localhost", "vlrfile", "localhost", none, none, none, "", "", none, none},
        {"about:blank", "about", none, none, none, none, "blank", "blank", none, none},
        {"mailto:a@b", "mailto", none, none, none, none, "a@b", "a@b", none, none},
        {"tel:+1-555-0100", "tel", none, none, none, none, "+1-555-0100", "+1-555-0100", none,
         none},
        // An empty port, query and fragment differ from absent ones.
        {"http://a:/?#", "http", "a", none, none, none, "/", "/", "", ""},
        {"http://a:0080", "http", "a", 80, none, none, "", "", none, none},
        // Nothing is normalised: case, dot segments and escapes of unreserved characters stay.
        {"HTTP://A/./b/../%7e?Q#F", "HTTP", "A", none, none, none, "/./b/../~", "/./b/../%7e", "Q",
         "F"},
        // Relative references.
        {"../x%3Fy?q#f", "", none, none, none, none, "../x?y", "../x%3Fy", "q", "f"},
        {"//host:1/p", "", "host", 1, none, none, "/p", "/p", none, none},
        {"?only", "", none, none, none, none, "", "", "only", none},
        {"", "", none, none, none, none, "", "", none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = URL::URLWithString(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->password(), c.password);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->percentEncodedPath(), c.encodedPath);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URL, RefusesTextOutsideRfc3986) {
    const std::string refused[] = {
        "http://a b/",
        "a b",
        " http://a/",
        "http://a/\t",
        "http://ex\xC3\xA4mple.com/",
        "http://a/%zz",
        "http://a/%4",
        "http://a/%",
        "http://[::1/",
        "http://a/<x>",
        "http://a/{x}",
        "http://a/x|y",
        "http://a/\"",
        "http://a/\\x",
        ":no-scheme",
        "1http://a/",
        "http://a:65536/",
        "http://a:99999999999999999999/",
        std::string("http://a/\0b", 11),
    };
    for (const std::string& text : refused) {
        EXPECT_FALSE(URL::URLWithString(text).has_value()) << text;
    }
}

TEST(URL, ResolvesTheRfc3986Examples) {
    const auto base = URL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base.has_value());
    const std::pair<const char*, const char*> examples[] = {
        // Section 5.4.1, normal examples.
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Section 5.4.2, abnormal examples (strict parser).
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [reference, expected] : examples) {
        const auto resolved = URL::URLWithStringRelativeToURL(reference, *base);
        ASSERT_TRUE(resolved.has_value()) << reference;
        EXPECT_EQ(resolved->absoluteString(), expected) << reference;
    }
}

TEST(URL, ResolutionKeepsEscapesAndTheCustomSchemeAndRefusesRelativeBases) {
    const auto file = URL::URLWithString("file:///app/www/index.html");
    ASSERT_TRUE(file.has_value());
    // A query, then a fragment, carried over to a file URL one after the other.
    const auto withQuery = URL::URLWithStringRelativeToURL("?a=%20&b", *file);
    ASSERT_TRUE(withQuery.has_value());
    const auto withBoth = URL::URLWithStringRelativeToURL("#x%20y", *withQuery);
    ASSERT_TRUE(withBoth.has_value());
    EXPECT_EQ(withBoth->absoluteString(), "file:///app/www/index.html?a=%20&b#x%20y");

    const auto assets = URL::URLWithString("app://localhost");
    ASSERT_TRUE(assets.has_value());
    const auto page = URL::URLWithStringRelativeToURL("page%201.html", *assets);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->absoluteString(), "app://localhost/page%201.html");

    const auto relative = URL::URLWithString("dir/file");
    ASSERT_TRUE(relative.has_value());
    EXPECT_FALSE(URL::URLWithStringRelativeToURL("x", *relative).has_value());
    EXPECT_FALSE(URL::URLWithStringRelativeToURL("a b", *file).has_value());
}

TEST(URL, PathComponentsAreSplitBeforeDecoding) {
    struct Case {
        const char* text;
        Strings components;
        const char* last;
        const char* extension;
    };
    const Case cases[] = {
        {"vlrfile://localhost/persistent/a/b", {"/", "persistent", "a", "b"}, "b", ""},
        {"vlrfile://localhost/persistent/", {"/", "persistent"}, "persistent", ""},
        {"vlrfile://localhost", {}, "", ""},
        {"http://h/", {"/"}, "/", ""},
        {"http://h/a%2Fb/c%20d.tar.gz", {"/", "a/b", "c d.tar.gz"}, "c d.tar.gz", "gz"},
        {"http://h//x//y/", {"/", "x", "y"}, "y", ""},
        {"app://localhost/IMG.JPG?name=x.png", {"/", "IMG.JPG"}, "IMG.JPG", "JPG"},
        {"file:///home/u/.profile", {"/", "home", "u", ".profile"}, ".profile", ""},
        {"file:///home/u/name.", {"/", "home", "u", "name."}, "name.", ""},
        {"rel/x.y/z", {"rel", "x.y", "z"}, "z", ""},
        {"about:blank", {"blank"}, "blank", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = URL::URLWithString(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->pathComponents(), c.components);
        EXPECT_EQ(url->lastPathComponent(), c.last);
        EXPECT_EQ(url->pathExtension(), c.extension);
    }
}

TEST(URL, PercentEncodingLeavesExactlyTheCharactersOfEachSet) {
    const std::string unreserved = "AZaz09-._~";
    const std::string subDelimiters = "!$&'()*+,;=";
    struct Case {
        URLCharacterSet set;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {URLCharacterSet::Path, "/a b?c#d:e@f[g]%\xC3\xA9", "/a%20b%3Fc%23d:e@f%5Bg%5D%25%C3%A9"},
        {URLCharacterSet::Query, "/a b?c#d:e@f[g]%", "/a%20b?c%23d:e@f%5Bg%5D%25"},
        {URLCharacterSet::Fragment, "/a b?c#d:e@f[g]%", "/a%20b?c%23d:e@f%5Bg%5D%25"},
        {URLCharacterSet::Host, "[::1]:80/a b@", "[::1]:80%2Fa%20b%40"},
        {URLCharacterSet::User, "us:er@x/y?", "us%3Aer%40x%2Fy%3F"},
        {URLCharacterSet::Password, "p:w@d#", "p%3Aw%40d%23"},
        {URLCharacterSet::QueryValue, "a=b&c+d e/f?g:h@i!", "a%3Db%26c%2Bd%20e/f?g:h@i!"},
        {URLCharacterSet::FormComponent, "a[x]=1 2!*'(),;:@$&/?~",
         "a%5Bx%5D%3D1%202%21%2A%27%28%29%2C%3B%3A%40%24%26/?~"},
        // Every UTF-8 byte of a non-ASCII character is escaped, in upper-case hex.
        {URLCharacterSet::Query, "\xE2\x82\xAC\xF0\x9F\x98\x80", "%E2%82%AC%F0%9F%98%80"},
        {URLCharacterSet::Path, "\x01\x7F", "%01%7F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(URL::stringByAddingPercentEncoding(c.text, c.set), c.expected) << c.text;
    }
    for (const URLCharacterSet set :
         {URLCharacterSet::Path, URLCharacterSet::Query, URLCharacterSet::Fragment,
          URLCharacterSet::Host, URLCharacterSet::User, URLCharacterSet::Password,
          URLCharacterSet::QueryValue, URLCharacterSet::FormComponent}) {
        EXPECT_EQ(URL::stringByAddingPercentEncoding(unreserved, set), unreserved);
        const std::string encoded = URL::stringByAddingPercentEncoding(subDelimiters, set);
        if (set == URLCharacterSet::FormComponent) {
            EXPECT_EQ(encoded, "%21%24%26%27%28%29%2A%2B%2C%3B%3D");
        } else if (set == URLCharacterSet::QueryValue) {
            EXPECT_EQ(encoded, "!$%26'()*%2B,;%3D");
        } else {
            EXPECT_EQ(encoded, subDelimiters);
        }
    }
}

TEST(URL, PercentDecodingRefusesBadEscapesAndInvalidUtf8) {
    const std::pair<const char*, const char*> decoded[] = {
        {"a%20b", "a b"}, {"%C3%A9", "\xC3\xA9"},   {"%e2%82%ac", "\xE2\x82\xAC"},
        {"%25", "%"},     {"%2541", "%41"},         {"plus+stays", "plus+stays"},
        {"", ""},         {"\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& [text, expected] : decoded) {
        EXPECT_EQ(URL::stringByRemovingPercentEncoding(text), std::optional<std::string>(expected))
            << text;
    }
    const char* refused[] = {
        "%",         "%4", "a%2", "%zz", "%G0", "%%41",
        "%C3",        // truncated sequence
        "%FF",        // never valid in UTF-8
        "%C0%AF",     // overlong "/"
        "%ED%A0%80",  // surrogate
        "\xFF%41",    // invalid byte given unescaped
    };
    for (const char* text : refused) {
        EXPECT_FALSE(URL::stringByRemovingPercentEncoding(text).has_value()) << text;
    }
    const std::string text = "a b/c?d#e%f\xC3\xA9[]&=+";
    for (const URLCharacterSet set : {URLCharacterSet::Path, URLCharacterSet::Host,
                                      URLCharacterSet::QueryValue, URLCharacterSet::User}) {
        EXPECT_EQ(
            URL::stringByRemovingPercentEncoding(URL::stringByAddingPercentEncoding(text, set)),
            text);
    }
}

TEST(URL, FileURLsRoundTripNamesWithSpacesHashesAndPercents) {
    const auto directory =
        std::filesystem::temp_directory_path() / ("url test #1 100% " + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const auto file = directory / "a b#c?d.txt";
    std::ofstream(file) << "x";

    const URL url = URL::fileURLWithPath(file);
    const std::string expectedText =
        "file://" + URL::stringByAddingPercentEncoding(directory.string(), URLCharacterSet::Path) +
        "/a%20b%23c%3Fd.txt";
    EXPECT_EQ(url.absoluteString(), expectedText);
    EXPECT_NE(url.absoluteString().find("url%20test%20%231%20100%25%20"), std::string::npos);
    EXPECT_FALSE(url.query().has_value());
    EXPECT_FALSE(url.fragment().has_value());
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.lastPathComponent(), "a b#c?d.txt");
    EXPECT_EQ(url.pathExtension(), "txt");

    // Through text and back, the way URLs travel to script and return.
    const auto reparsed = URL::URLWithString(url.absoluteString());
    ASSERT_TRUE(reparsed.has_value());
    EXPECT_EQ(reparsed->filePath(), file);
    EXPECT_TRUE(std::filesystem::exists(reparsed->filePath()));

    const URL folder = URL::fileURLWithPath(directory, true);
    EXPECT_TRUE(folder.absoluteString().ends_with("%20" + std::to_string(::getpid()) + "/"));
    EXPECT_EQ(URL::fileURLWithPath("/tmp/", true).absoluteString(), "file:///tmp/");
    EXPECT_EQ(URL::fileURLWithPath("/tmp/x").absoluteString(), "file:///tmp/x");
    const auto appended = folder.URLByAppendingPathComponent("a b#c?d.txt");
    ASSERT_TRUE(appended.has_value());
    EXPECT_EQ(*appended, url);

    EXPECT_EQ(URL::fileURLWithPath("rel x").filePath(), std::filesystem::current_path() / "rel x");
    std::filesystem::remove_all(directory);
}

TEST(URL, OnlyTheFileSchemeInAnyCaseIsAFileURL) {
    const std::pair<const char*, bool> cases[] = {
        {"file:///x", true},
        {"FILE:///x", true},
        {"File://localhost/x", true},
        {"files:///x", false},
        {"vlrfile://localhost/x", false},
        {"http://h/x", false},
        {"file", false},
    };
    for (const auto& [text, isFile] : cases) {
        const auto url = URL::URLWithString(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(url->isFileURL(), isFile) << text;
        EXPECT_EQ(url->filePath().empty(), !isFile) << text;
    }
    EXPECT_EQ(URL::URLWithString("file://localhost/a%20b")->filePath(), "/a b");
}

TEST(URL, AppendingAPathComponentEncodesItAndKeepsQueryAndFragment) {
    struct Case {
        const char* base;
        const char* component;
        const char* expected;
    };
    const Case cases[] = {
        {"app://localhost", "/var/www/index.html", "app://localhost/var/www/index.html"},
        {"app://localhost/", "/x", "app://localhost/x"},
        {"file:///dir", "a b%.txt", "file:///dir/a%20b%25.txt"},
        {"file:///dir/", "sub/", "file:///dir/sub/"},
        {"http://h/a?q=1#f", "b?c", "http://h/a/b%3Fc?q=1#f"},
        {"vlrfile://localhost/persistent", "x:y@z", "vlrfile://localhost/persistent/x:y@z"},
        // In a relative reference a ":" would turn the first segment into a scheme.
        {"", "c:d", "c%3Ad"},
        {"rel", "c:d", "rel/c%3Ad"},
    };
    for (const Case& c : cases) {
        const auto base = URL::URLWithString(c.base);
        ASSERT_TRUE(base.has_value()) << c.base;
        const auto appended = base->URLByAppendingPathComponent(c.component);
        ASSERT_TRUE(appended.has_value()) << c.base;
        EXPECT_EQ(appended->absoluteString(), c.expected) << c.base;
    }
    const auto url = URL::URLWithString("c%3Ad");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme(), "");
    EXPECT_EQ(url->path(), "c:d");
}

// Web engines hand over URLs in the WHATWG form, which keeps characters RFC 3986
// refuses; read strictly, ordinary page URLs (a filter in brackets, JSON in a query)
// were unreadable.
TEST(URL, WebURLsAreEncodedWhereRfc3986RefusesThemAndKeptElsewhere) {
    struct Case {
        std::string web;
        std::string readable;
    };
    const std::vector<Case> cases = {
        {"app://localhost/list?filter[a]=1", "app://localhost/list?filter%5Ba%5D=1"},
        {"https://h/?q={\"a\":[1|2]}^`", "https://h/?q=%7B%22a%22:%5B1%7C2%5D%7D%5E%60"},
        {"https://h/p?a=100%&b=%zz&c=%4", "https://h/p?a=100%25&b=%25zz&c=%254"},
        {"https://h/p?ok=%41%e9", "https://h/p?ok=%41%e9"},
        {"https://h/p#a#b", "https://h/p#a%23b"},
        {"http://[::1]:8080/a[1]", "http://[::1]:8080/a%5B1%5D"},
        {"https://h/a\\b c", "https://h/a%5Cb%20c"},
        {"https://h/\xC3\xA9\x01", "https://h/%C3%A9%01"},
        // Already valid URLs pass unchanged.
        {"tel:+15550100", "tel:+15550100"},
        {"https://u:p@h:1/a;b?x=1&y=$!*'()+,=#f/?:@", "https://u:p@h:1/a;b?x=1&y=$!*'()+,=#f/?:@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.web);
        EXPECT_EQ(URL::stringByEncodingWebURL(c.web), c.readable);
        const auto url = URL::URLWithWebString(c.web);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.readable);
    }
    const auto filtered = URL::URLWithWebString("app://localhost/a[b]/c?f[x]=1");
    ASSERT_TRUE(filtered.has_value());
    EXPECT_EQ(filtered->host(), "localhost");
    EXPECT_EQ(filtered->path(), "/a[b]/c") << "decoding gives back what the page wrote";
    EXPECT_EQ(URL::stringByRemovingPercentEncoding(*filtered->query()), "f[x]=1");
    EXPECT_FALSE(URL::URLWithString("app://localhost/?f[x]=1").has_value())
        << "the strict reading stays strict";
}

TEST(URL, EqualityComparesTheText) {
    EXPECT_EQ(*URL::URLWithString("http://a/b"), *URL::URLWithString("http://a/b"));
    EXPECT_FALSE(*URL::URLWithString("http://a/b") == *URL::URLWithString("HTTP://a/b"));
    EXPECT_FALSE(*URL::URLWithString("http://a/%7e") == *URL::URLWithString("http://a/~"));
}

}  // namespace
}  // namespace vellora::platform
