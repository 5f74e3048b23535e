/*
 * Feeds small documents to the XML parser and compares the delegate calls it makes with an
 * expected list. The helper parse() attaches a recorder, runs the parser once and returns the
 * success flag together with what was recorded, so a test can check that the events before an
 * error were still delivered. Beyond plain parsing, the tests cover text and encodings, external
 * entities, runaway expansion, large input, exceptions thrown by a delegate, and reading from a
 * file.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "platform/foundation/XmlParser.h"

namespace vellora::platform {
namespace {

// Writes every event as one line: "<name k=v>", "</name>", "error".
class Recorder : public XmlParserDelegate {
  public:
    void didStartElement(const std::string& elementName,
                         const std::map<std::string, std::string>& attributes) override {
        std::string line = "<" + elementName;
        // The map iterates in name order, not document order, so expected strings must list
        // attributes sorted by name.
        for (const auto& [name, value] : attributes) {
            line += " " + name + "=" + value;
        }
        events.push_back(line + ">");
    }
    void didEndElement(const std::string& elementName) override {
        events.push_back("</" + elementName + ">");
    }
    // Text is joined into one string and not recorded as events, so no expectation depends on how
    // the parser splits a run of text into calls.
    void foundCharacters(const std::string& characters) override { text += characters; }
    void parseErrorOccurred(const std::string& description) override {
        // The event list gets a fixed marker and the wording goes to errors, which keeps the
        // expected lists independent of the message.
        events.push_back("error");
        errors.push_back(description);
    }

    std::vector<std::string> events;
    std::vector<std::string> errors;
    std::string text;
};

struct Parsed {
    bool ok;
    Recorder recorder;
};

Parsed parse(std::string document) {
    Parsed result{false, {}};
    XmlParser parser(std::move(document));
    // The parser holds a plain pointer to the recorder inside result. Both live until parse() has
    // returned, and the parser is gone before the caller sees the result.
    parser.setDelegate(&result.recorder);
    result.ok = parser.parse();
    return result;
}

TEST(XmlParser, ReportsElementsAndAttributesUpToTheFirstError) {
    struct Case {
        const char* name;
        const char* document;
        bool ok;
        std::vector<std::string> events;
    };
    // An empty element reports both a start and an end. After an error nothing more arrives: in
    // the mismatched row <a> and <b> are reported, </a> fails, and <c/> is never seen. An element
    // with a duplicate attribute fails before its own start is reported. Markup inside an internal
    // entity produces real element events at the place of the reference.
    const Case cases[] = {
        {"nested elements with attributes",
         R"(<?xml version="1.0"?><widget id="a.b" version="1"><feature name="F">)"
         R"(<param name="p" value="&lt;&amp;&quot;"/></feature><content src="i.html"/></widget>)",
         true,
         {"<widget id=a.b version=1>", "<feature name=F>", "<param name=p value=<&\">", "</param>",
          "</feature>", "<content src=i.html>", "</content>", "</widget>"}},
        {"comments and processing instructions are not elements",
         "<!-- c --><a><?pi x?><b/><!-- d --></a>",
         true,
         {"<a>", "<b>", "</b>", "</a>"}},
        {"mismatched end tag", "<a><b x='1'></a><c/>", false, {"<a>", "<b x=1>", "error"}},
        {"document cut short", "<a><b/>", false, {"<a>", "<b>", "</b>", "error"}},
        {"second root element", "<a/><b/>", false, {"<a>", "</a>", "error"}},
        {"duplicate attribute", "<a><b x='1' x='2'/></a>", false, {"<a>", "error"}},
        {"undefined entity", "<a><b/>&nope;<c/></a>", false, {"<a>", "<b>", "</b>", "error"}},
        {"empty document", "", false, {"error"}},
        {"not XML at all", "{\"json\": true}", false, {"error"}},
        {"internal entity expands in place",
         "<!DOCTYPE r [<!ENTITY e '<inner k=\"v\"/>'>]><r>&e;</r>",
         true,
         {"<r>", "<inner k=v>", "</inner>", "</r>"}},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.document);
        EXPECT_EQ(result.ok, c.ok) << c.name;
        EXPECT_EQ(result.recorder.events, c.events) << c.name;
    }
}

TEST(XmlParser, ErrorDescriptionNamesThePlace) {
    const auto result = parse("<a>\n  <b></c>\n</a>");
    // Stops the test here if there is no error, since the checks below index the first one.
    ASSERT_EQ(result.recorder.errors.size(), 1u);
    // The wrong end tag stands on the second line. The column number is left open.
    EXPECT_EQ(result.recorder.errors[0].rfind("line 2, column ", 0), 0u)
        << result.recorder.errors[0];
    EXPECT_NE(result.recorder.errors[0].find("mismatched tag"), std::string::npos);
}

TEST(XmlParser, DeliversTextWithEntitiesResolved) {
    // Covers a predefined entity, a numeric character reference and a CDATA section, whose <three>
    // is text and not an element. The <b/> in between splits the text, and the pieces must still
    // join in order.
    const auto result = parse("<a>one &amp; <b/>two &#x263A;<![CDATA[<three>]]></a>");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.recorder.text, "one & two \u263A<three>");
}

TEST(XmlParser, DecodesTheDeclaredEncodingToUtf8) {
    // The bytes E9 and FC are letters in ISO-8859-1 but are not valid UTF-8 where they stand, so
    // ignoring the declaration would fail the parse. One is in an attribute and one in text, as
    // both must be converted.
    const auto result =
        parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a name=\"caf\xE9\">\xFC</a>");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.recorder.events, (std::vector<std::string>{"<a name=caf\u00E9>", "</a>"}));
    EXPECT_EQ(result.recorder.text, "\u00FC");
}

// A document naming a file on this machine must not pull that file's content in,
// whether through an external entity or an external DTD.
TEST(XmlParser, NeverReadsExternalEntitiesOrDtds) {
    test::ScratchFolder folder;
    // Holds an element as well as text, so a leak would show in either the events or the collected
    // text.
    const auto injected = folder.write("injected.xml", "<injected/>secret");
    const auto dtd = folder.write("evil.dtd", "<!ENTITY x '<injected/>'>");
    // Three ways to reach a file: an external entity used in the content, an external DTD, and a
    // parameter entity that pulls the DTD into the internal part.
    const std::string documents[] = {
        "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" + injected.string() + "\">]><r>&ext;</r>",
        "<!DOCTYPE r SYSTEM \"file://" + dtd.string() + "\"><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd.string() + "\"> %p;]><r>&x;</r>",
    };
    for (const auto& document : documents) {
        const auto result = parse(document);
        // The document still parses: the unread references simply contribute nothing, and they do
        // not count as errors.
        EXPECT_TRUE(result.ok) << document;
        EXPECT_EQ(result.recorder.events, (std::vector<std::string>{"<r>", "</r>"})) << document;
        EXPECT_EQ(result.recorder.text, "") << document;
    }
}

TEST(XmlParser, RefusesAnEntityExpansionBomb) {
    std::string document = "<!DOCTYPE lolz [<!ENTITY lol0 'lollollollollollollollollollol'>";
    // Each level refers ten times to the one below, so &lol9; stands for 10^9 copies of the first
    // text, although the document itself stays small.
    for (int level = 1; level <= 9; ++level) {
        document += "<!ENTITY lol" + std::to_string(level) + " '";
        for (int i = 0; i < 10; ++i) {
            document += "&lol" + std::to_string(level - 1) + ";";
        }
        document += "'>";
    }
    document += "]><lolz><before/>&lol9;</lolz>";

    const auto result = parse(document);
    EXPECT_FALSE(result.ok);
    // <before> shows that parsing began normally and that the refusal comes during the expansion,
    // not from the declarations.
    EXPECT_EQ(result.recorder.events,
              (std::vector<std::string>{"<lolz>", "<before>", "</before>", "error"}));
    // Some text may be delivered before the parser gives up, so the test sets a ceiling of 100 MiB
    // and does not demand an empty string.
    EXPECT_LT(result.recorder.text.size(), 100u * 1024 * 1024);
}

TEST(XmlParser, ParsesDocumentsLargerThanOneSlice) {
    std::string document = "<list>";
    for (int i = 0; i < 100000; ++i) {
        document += "<item n=\"" + std::to_string(i) + "\"/>";
    }
    document += "</list>";
    // Guards the premise of the test: the document has to be larger than 1 MiB.
    ASSERT_GT(document.size(), 1u << 20);

    const auto result = parse(document);
    EXPECT_TRUE(result.ok);
    // Two events for the list and two for each of the 100000 items.
    ASSERT_EQ(result.recorder.events.size(), 200002u);
    // Index 0 is <list> and item i starts at 1 + 2 * i, so item 99999 starts at 199999. A lost or
    // repeated event would shift it.
    EXPECT_EQ(result.recorder.events[199999], "<item n=99999>");
}

TEST(XmlParser, DelegateExceptionStopsTheParseAndReachesTheCaller) {
    // Overrides one callback; the others fall back on the default bodies of the base class.
    struct Thrower : XmlParserDelegate {
        int starts = 0;
        void didStartElement(const std::string& name,
                             const std::map<std::string, std::string>&) override {
            ++starts;
            if (name == "bad") {
                throw std::runtime_error("delegate failed");
            }
        }
    } thrower;
    XmlParser parser("<a><bad/><c/><d/></a>");
    parser.setDelegate(&thrower);
    EXPECT_THROW(parser.parse(), std::runtime_error);
    // Counts <a> and <bad>. A higher number would mean the parser went on calling the delegate
    // after it had thrown.
    EXPECT_EQ(thrower.starts, 2);
}

TEST(XmlParser, FromFileReadsFilesAndRefusesWhatIsNotOne) {
    test::ScratchFolder folder;
    const auto file =
        folder.write("config.xml", "<widget><preference name='a' value='b'/></widget>");

    auto parser = XmlParser::fromFile(file);
    ASSERT_NE(parser, nullptr);
    Recorder recorder;
    parser->setDelegate(&recorder);
    EXPECT_TRUE(parser->parse());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"<widget>", "<preference name=a value=b>",
                                                         "</preference>", "</widget>"}));

    // Both failures show up as a null pointer before any parsing, so callers must check the result
    // before they set a delegate.
    EXPECT_EQ(XmlParser::fromFile(folder / "missing.xml"), nullptr);
    EXPECT_EQ(XmlParser::fromFile(folder.path()), nullptr);
}

}  // namespace
}  // namespace vellora::platform
