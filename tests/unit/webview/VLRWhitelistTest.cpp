/*
 * Checks the allow-list as a whole: entries are split into patterns, URLs and schemes are tested
 * against them, and certain events are written to the log. The tests cover which URLs a list
 * admits, which schemes it permits, what the unlimited entry "*" does, and which messages appear.
 * Log tests depend on order, because the list already logs while it is being constructed. A
 * LogCapture must therefore exist before the list whose construction messages are to be seen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "webview/VLRWhitelist.h"

namespace vellora {
namespace {

// The unnamed namespace gives this helper internal linkage, so another test source may define its
// own url() without a clash at link time.
platform::URL url(const std::string& text) {
    auto parsed = platform::URL::URLWithString(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : *platform::URL::URLWithString("");
}

TEST(VLRWhitelist, AllowsWhatItsEntriesDescribe) {
    struct Check {
        const char* url;
        bool allowed;
    };
    const struct {
        std::vector<std::string> entries;
        std::vector<Check> checks;
    } cases[] = {
        {{}, {{"https://example.com/", false}, {"file:///index.html", false}}},
        {{"https://example.com/*"},
         {{"https://example.com", true},
          {"https://example.com/a/b?q=1", true},
          {"HTTPS://EXAMPLE.COM/x", true},
          {"http://example.com/", false},
          {"https://other.com/", false}}},
        // Without scheme an entry stands for http and https only.
        {{"example.com/*"},
         {{"http://example.com/a", true},
          {"https://example.com/a", true},
          {"ftp://example.com/a", false},
          {"ws://example.com/a", false}}},
        {{"*://*.example.com"},
         {{"https://example.com/", true},
          {"myapp://deep.sub.example.com", true},
          {"https://notexample.com/", false}}},
        {{"http://*/*"}, {{"http://anything.test:99/x", true}, {"https://anything.test", false}}},
        {{"https://example.com/docs/*"},
         {{"https://example.com/docs", true},
          {"https://example.com/docs/", true},
          {"https://example.com/docs/deep/page.html", true},
          {"https://example.com/docsearch", false}}},
        {{"https://example.com:8443/*"},
         {{"https://example.com:8443/", true}, {"https://example.com/", false}}},
        // Schemes other than the web ones are allowed only as written in an entry, and
        // URLs' schemes are compared in lower case.
        {{"tel:*"}, {{"tel:+15551234", true}, {"TEL:+15551234", true}, {"sms:+15551234", false}}},
        {{"myapp://*"}, {{"myapp://x/y", true}, {"MyApp://x/y", true}}},
        {{"MYAPP://*"}, {{"myapp://x/y", false}, {"MYAPP://x/y", false}}},
        {{"file://", "app://"},
         {{"file:///usr/share/app/www/index.html", true},
          {"app://localhost/index.html?x#y", true},
          {"https://localhost/", false}}},
        // A malformed entry yields whatever its parts say: here scheme "localhost" and
        // host "8080", not a host with a port.
        {{"localhost:8080"}, {{"http://localhost:8080/", false}, {"localhost://8080/x", true}}},
        // Text after the recognised parts is ignored.
        {{"https://example.com*junk"}, {{"https://example.com/", true}}},
        {{"*"}, {{"anything://x", true}, {"file:///etc/passwd", true}, {"mailto:a@b.c", true}}},
        {{"https://a.test/*", "*", "https://b.test/*"}, {{"gopher://c.test/", true}}},
    };
    for (const auto& c : cases) {
        // A new list for each row keeps entries, and above all the effect of "*", from carrying
        // over into the next row.
        const VLRWhitelist whitelist(c.entries);
        for (const auto& check : c.checks) {
            // The false turns off the rejection message, as many of these URLs are meant to be
            // refused.
            EXPECT_EQ(whitelist.URLIsAllowed(url(check.url), false), check.allowed)
                << testing::PrintToString(c.entries) << " vs " << check.url;
        }
    }
}

// Schemes are permitted in two ways. "https" and "ftps" pass although no entry names them, while
// "tel" passes because of its entry. The argument is lowered before the comparison but the entry's
// scheme keeps its case, so "x-custom" does not find "x-Custom".
TEST(VLRWhitelist, ASchemeEntryMakesItsSchemePermitted) {
    const VLRWhitelist whitelist({"tel:*", "example.com", "x-Custom://h"});
    EXPECT_TRUE(whitelist.schemeIsAllowed("tel"));
    EXPECT_TRUE(whitelist.schemeIsAllowed("HTTPS"));
    EXPECT_TRUE(whitelist.schemeIsAllowed("ftps"));
    EXPECT_FALSE(whitelist.schemeIsAllowed("mailto"));
    EXPECT_FALSE(whitelist.schemeIsAllowed("x-custom"));
    // Only schemes written in entries are listed: "example.com" adds none, and the built-in ones
    // are absent.
    EXPECT_EQ(whitelist.permittedSchemes(), (std::set<std::string>{"tel", "x-Custom"}));

    // A "*" scheme lifts the limit on schemes even when the entry names a host. No value means
    // unlimited here, which differs from an empty set.
    EXPECT_FALSE(VLRWhitelist({"*://h"}).permittedSchemes().has_value());
    EXPECT_TRUE(VLRWhitelist({"*://h"}).schemeIsAllowed("anything"));
}

TEST(VLRWhitelist, TheUnlimitedEntryIsAnnouncedOnceAndEndsTheList) {
    // Must precede the list, whose constructor makes the announcement.
    test::LogCapture log;
    VLRWhitelist whitelist({"*", "https://a.test/*", "*"});
    // The third "*" in all, after two given to the constructor. The single expected line shows
    // that repeats stay silent on both routes.
    whitelist.addWhiteListEntry("*");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Unlimited access to network resources"});
    // No value marks unlimited access. An empty list would mean the opposite, that no URL is
    // allowed.
    EXPECT_FALSE(whitelist.whitelist().has_value());
    EXPECT_FALSE(whitelist.permittedSchemes().has_value());
}

// An entry whose host the split cannot read (a "*" inside it) silently became "every
// host", handing the page's bridge to any remote site; it must at least be announced.
TEST(VLRWhitelist, EntriesThatLoseTextAreAnnouncedWithWhatTheyBecame) {
    const struct {
        std::string entry;
        std::string warning;  // "" for none
        const char* otherHost;
        bool otherAllowed;
    } cases[] = {
        {"https://*example.com",
         "WARNING: allow-list entry 'https://*example.com' is read as 'https://*/*'; the text "
         "'example.com' is ignored",
         "https://evil.test/", true},
        {"https://*.*.example.com",
         "WARNING: allow-list entry 'https://*.*.example.com' is read as 'https://*/*'; the text "
         "'.*.example.com' is ignored",
         "https://evil.test/", true},
        {"example.com:80x/*",
         "WARNING: allow-list entry 'example.com:80x/*' is read as 'http(s)://example.com:80/*'; "
         "the text 'x/*' is ignored",
         "https://evil.test/", false},
        {"https://*.example.com/*", "", "https://evil.test/", false},
        {"tel:*", "", "https://evil.test/", false},
        {"*://*/*", "", "https://evil.test/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // A fresh capture per row, created before the list, holds just the messages of this one
        // entry.
        test::LogCapture log;
        const VLRWhitelist whitelist({c.entry});
        // An empty warning must become an empty vector; a vector holding one empty string would
        // expect a blank log line.
        EXPECT_EQ(log.lines(), c.warning.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.warning});
        // The warning does not change the result: the entry stays in force as it was read, and the
        // URL is judged by that reading.
        EXPECT_EQ(whitelist.URLIsAllowed(url(c.otherHost), false), c.otherAllowed)
            << "the entry still means what it is read as";
    }
}

// Covers three cases under one capture: refused with logging off, allowed, and refused with
// logging on, which is the default when the second argument is left out.
TEST(VLRWhitelist, LogsARejectionOnlyWhenAsked) {
    const VLRWhitelist whitelist({"https://a.test/*"});
    test::LogCapture log;
    EXPECT_FALSE(whitelist.URLIsAllowed(url("https://b.test/x?y=1#z"), false));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(whitelist.URLIsAllowed(url("https://a.test/ok")));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(whitelist.URLIsAllowed(url("https://b.test/x?y=1#z")));
    // The capture is compared whole, so this also confirms that the two earlier calls added
    // nothing. The URL appears in full, with its query and fragment.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"ERROR whitelist rejection: url='https://b.test/x?y=1#z'"});
    EXPECT_EQ(whitelist.errorStringForURL(url("tel:1")), "ERROR whitelist rejection: url='tel:1'");
}

}  // namespace
}  // namespace vellora
