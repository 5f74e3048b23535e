#include <gtest/gtest.h>

#include "LogCapture.h"
#include "PdfBuilder.h"
#include "ScratchFolder.h"
#include "plugins/document-viewer/model/ReaderDocumentOutline.h"

namespace vellora {
namespace {

using test::PdfBuilder;
using test::SimpleDocument;

// An outline item's target and level flattened for comparison: "level:title->target".
void flatten(const DocumentOutlineEntry::Children& entries, std::vector<std::string>& out) {
    // Walks depth first, so a parent comes directly before its children. The plus sign marks a
    // child list that exists, even an empty one.
    for (const auto& entry : entries) {
        out.push_back(std::to_string(entry->level()) + ":" + entry->title() + "->" +
                      describeTarget(entry->target()) + (entry->children() ? "+" : ""));
        if (entry->children()) {
            flatten(*entry->children(), out);
        }
    }
}

struct OutlineCase {
    const char* name;
    // Given the document (6 pages), adds the outline items and returns catalog entries.
    std::function<std::string(SimpleDocument&)> build;
    std::vector<std::string> expected;  // empty: no outline at all
};

std::string item(const std::string& entries) {
    return "<< " + entries + " >>";
}

TEST(ReaderDocumentOutline, ReadsOutlinesIntoEntries) {
    const OutlineCase cases[] = {
        {"nesting, levels and explicit destinations",
         [](SimpleDocument& d) {
             auto& b = d.builder;
             const int outlines = b.reserve();
             const int one = b.reserve();
             const int oneA = b.reserve();
             const int oneB = b.reserve();
             const int oneBi = b.reserve();
             const int two = b.reserve();
             // The spaces and the line break around the title are expected to be trimmed.
             b.set(one, item("/Title (  Chapter 1\n) /Dest [" + PdfBuilder::ref(d.page(2)) +
                             " /Fit] /First " + PdfBuilder::ref(oneA) + " /Next " +
                             PdfBuilder::ref(two)));
             // A number in a destination is an index from zero, so 4 means page 5.
             b.set(oneA, item("/Title (1.1) /Dest [4 /XYZ 0 0 0] /Next " + PdfBuilder::ref(oneB)));
             // This item has a child but no destination, hence the (null) target with a plus sign.
             b.set(oneB, item("/Title <FEFF0031002E0032> /First " + PdfBuilder::ref(oneBi)));
             b.set(oneBi, item("/Title (deep) /Dest [0 /Fit]"));
             b.set(two, item("/Title (Two) /A << /S /URI /URI (https://example.com/a?b=1) >>"));
             b.set(outlines, item("/Type /Outlines /First " + PdfBuilder::ref(one)));
             return "/Outlines " + PdfBuilder::ref(outlines);
         },
         {"0:Chapter 1->2+", "1:1.1->5", "1:1.2->(null)+", "2:deep->1",
          "0:Two->https://example.com/a?b=1"}},
        {"no outline", [](SimpleDocument&) { return std::string(); }, {}},
        {"outline without a first item",
         [](SimpleDocument& d) {
             return "/Outlines " + PdfBuilder::ref(d.builder.add("<< /Type /Outlines >>"));
         },
         {}},
        {"items without title are skipped with their children",
         [](SimpleDocument& d) {
             auto& b = d.builder;
             const int child = b.add(item("/Title (hidden child)"));
             const int second = b.add(item("/Title (kept)"));
             // The title is a number instead of a string, so the item is dropped and its
             // well-formed child goes with it. Its /Next link must still be followed, or the kept
             // item would be lost.
             const int first = b.add(item("/Title 12 /First " + PdfBuilder::ref(child) + " /Next " +
                                          PdfBuilder::ref(second)));
             return "/Outlines " + PdfBuilder::ref(b.add(item("/First " + PdfBuilder::ref(first))));
         },
         {"0:kept->(null)"}},
        {"a Next cycle ends the list",
         [](SimpleDocument& d) {
             auto& b = d.builder;
             const int a = b.reserve();
             const int c = b.reserve();
             b.set(a, item("/Title (A) /Next " + PdfBuilder::ref(c)));
             // C leads back to A. Each item is expected once, so the reader has to notice an item
             // it has already met.
             b.set(c, item("/Title (C) /Next " + PdfBuilder::ref(a)));
             return "/Outlines " + PdfBuilder::ref(b.add(item("/First " + PdfBuilder::ref(a))));
         },
         {"0:A->(null)", "0:C->(null)"}},
        {"a First that points back to an ancestor",
         [](SimpleDocument& d) {
             auto& b = d.builder;
             const int a = b.reserve();
             // A is its own first child. The result keeps one A with an empty child list, hence a
             // plus sign without a line at level 1.
             b.set(a, item("/Title (A) /First " + PdfBuilder::ref(a)));
             return "/Outlines " + PdfBuilder::ref(b.add(item("/First " + PdfBuilder::ref(a))));
         },
         {"0:A->(null)+"}},
        {"named destinations: name tree, Limits, Kids and the old Dests dictionary",
         [](SimpleDocument& d) {
             auto& b = d.builder;
             const std::string p3 = PdfBuilder::ref(d.page(3));
             // chap1 sorts after "b", so the first kid's Limits exclude it.
             const int kidAB =
                 b.add(item("/Limits [(a) (b)] /Names [(a) [" + p3 + " /Fit] (chap1) [0 /Fit]]"));
             const int kidC = b.add(item("/Limits [(c) (d)] /Names [(chap1) << /D [" +
                                         PdfBuilder::ref(d.page(6)) + " /Fit] >> (c2) [1 /Fit]]"));
             const int dests = b.add(
                 item("/Kids [" + PdfBuilder::ref(kidAB) + " " + PdfBuilder::ref(kidC) + "]"));
             // The form matters in this dictionary: intro, wrapped in /D, gives page 3, while the
             // bare array is expected to give no target.
             const int old = b.add(item("/intro << /D [" + p3 + " /Fit] >> /bare [1 /Fit]"));
             // A /Dest written as a name, such as /bare, is looked up in the catalog's old /Dests
             // dictionary; one written as a string, such as (a), goes to the name tree.
             const int i4 = b.add(item("/Title (bare) /Dest /bare"));
             const int i3 = b.add(item("/Title (intro) /Dest /intro /Next " + PdfBuilder::ref(i4)));
             const int i2 =
                 b.add(item("/Title (missing) /Dest (zzz) /Next " + PdfBuilder::ref(i3)));
             const int i1 = b.add(
                 item("/Title (chap1) /A << /S /GoTo /D (chap1) >> /Next " + PdfBuilder::ref(i2)));
             const int i0 = b.add(item("/Title (a) /Dest (a) /Next " + PdfBuilder::ref(i1)));
             return "/Outlines " + PdfBuilder::ref(b.add(item("/First " + PdfBuilder::ref(i0)))) +
                    " /Names << /Dests " + PdfBuilder::ref(dests) + " >> /Dests " +
                    PdfBuilder::ref(old);
         },
         {"0:a->3", "0:chap1->6", "0:missing->(null)", "0:intro->3", "0:bare->(null)"}},
        {"actions other than GoTo and URI, and odd destinations",
         [](SimpleDocument& d) {
             auto& b = d.builder;
             // The largest signed 64-bit value. Turning an index into a page number adds one,
             // which would overflow here, so no target is expected.
             const int i4 = b.add(item("/Title (huge index) /Dest [9223372036854775807 /Fit]"));
             const int i3 =
                 b.add(item("/Title (foreign page) /Dest [<< /Type /Page >> /Fit] /Next " +
                            PdfBuilder::ref(i4)));
             // Once an item has an action, its /Dest is no fallback; otherwise index 2 would give
             // page 3 here.
             const int i2 =
                 b.add(item("/Title (launch) /A << /S /Launch /F (x) >> /Dest [2 /Fit] "
                            "/Next " +
                            PdfBuilder::ref(i3)));
             const int i1 = b.add(item("/Title (bad uri) /A << /S /URI /URI (not a url) >> /Next " +
                                       PdfBuilder::ref(i2)));
             const int i0 = b.add(item("/Title (GoTo array) /A << /S /GoTo /D [3 /Fit] >> /Next " +
                                       PdfBuilder::ref(i1)));
             return "/Outlines " + PdfBuilder::ref(b.add(item("/First " + PdfBuilder::ref(i0))));
         },
         {"0:GoTo array->4", "0:bad uri->(null)", "0:launch->(null)", "0:foreign page->(null)",
          "0:huge index->(null)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder folder;
        SimpleDocument doc(6);
        const std::string entries = c.build(doc);
        const auto pdf = platform::PdfDocument::open(doc.write(folder / "outline.pdf", entries));
        ASSERT_TRUE(pdf);
        const auto outline = ReaderDocumentOutline::outlineFromDocument(pdf);
        if (c.expected.empty()) {
            EXPECT_FALSE(outline);
            continue;
        }
        ASSERT_TRUE(outline);
        std::vector<std::string> flat;
        flatten(*outline, flat);
        EXPECT_EQ(flat, c.expected);
    }
    EXPECT_FALSE(ReaderDocumentOutline::outlineFromDocument(nullptr));
}

// A chain of outline levels far deeper than any real table of contents must not
// recurse without bound.
TEST(ReaderDocumentOutline, DeepOutlinesStopAtTheDepthLimit) {
    test::ScratchFolder folder;
    SimpleDocument doc(1);
    auto& b = doc.builder;
    const int levels = 5000;
    // Reserves one number and then adds 5000 placeholders, relying on the builder to hand out
    // consecutive numbers, so that item i is object first + i.
    const int first = b.reserve();
    for (int i = 0; i < levels; ++i) {
        b.add("");
    }
    // Covers 5001 objects, the reserved one plus the placeholders. The last has no /First, which
    // ends the chain.
    for (int i = 0; i <= levels; ++i) {
        const int number = first + i;
        b.set(number, "<< /Title (level " + std::to_string(i) + ")" +
                          (i < levels ? " /First " + PdfBuilder::ref(number + 1) : "") + " >>");
    }
    const std::string entries =
        "/Outlines " + PdfBuilder::ref(b.add("<< /First " + PdfBuilder::ref(first) + " >>"));
    const auto pdf = platform::PdfDocument::open(doc.write(folder / "deep.pdf", entries));
    ASSERT_TRUE(pdf);
    const auto outline = ReaderDocumentOutline::outlineFromDocument(pdf);
    ASSERT_TRUE(outline);
    int depth = 0;
    auto entry = outline->front();
    while (entry->children() && !entry->children()->empty()) {
        entry = entry->children()->front();
        ++depth;
    }
    // depth counts steps down from the top entry, not levels. With a limit of 3, say, the levels
    // would be 0, 1 and 2, reached in 2 steps.
    EXPECT_EQ(depth, ReaderDocumentOutline::kMaxDepth - 1);
}

TEST(ReaderDocumentOutline, NameTreeSearchFollowsLimitsAndSurvivesCycles) {
    test::ScratchFolder folder;
    SimpleDocument doc(2);
    auto& b = doc.builder;
    const int loop = b.reserve();
    // A node that lists itself as its kid; the search must give up on it and still get to the
    // leaf.
    b.set(loop, "<< /Kids [" + PdfBuilder::ref(loop) + "] >>");
    // The doubled backslash leaves an octal escape in the PDF text, where it stands for a zero
    // byte inside the name.
    const int leaf = b.add("<< /Names [(a\\000x) [1 /Fit] (b) [2 /Fit] (c) 12] >>");
    // The loop stands before the leaf, and the 7 is a kid that is no dictionary. None of these
    // nodes has /Limits, so none can be ruled out by name.
    const int root =
        b.add("<< /Kids [" + PdfBuilder::ref(loop) + " 7 " + PdfBuilder::ref(leaf) + "] >>");
    const auto pdf = platform::PdfDocument::open(
        doc.write(folder / "names.pdf", "/Test " + PdfBuilder::ref(root)));
    ASSERT_TRUE(pdf);
    const auto node = pdf->catalog().dictionary("Test");
    ASSERT_TRUE(node);
    // firstElement is the raw first array element, still counted from zero, and not a page number.
    const struct {
        std::string name;
        std::optional<double> firstElement;
    } cases[] = {
        {"b", 2},
        {"a", 1},             // names compare up to a zero byte
        {"c", std::nullopt},  // neither array nor dictionary
        {"zz", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = ReaderDocumentOutline::destinationWithName(c.name, *node);
        EXPECT_EQ(found ? found->numberAt(0) : std::nullopt, c.firstElement) << c.name;
    }
}

TEST(ReaderDocumentOutline, EntriesDescribeThemselves) {
    const auto entry = DocumentOutlineEntry::newWithTitle("Intro", std::int64_t{3}, 2);
    const std::string text = entry->description();
    // The address is not predictable, so just the text before it is compared; rfind with position
    // 0 matches only at the start.
    EXPECT_EQ(text.rfind("<DocumentOutlineEntry: 0x", 0), 0u) << text;
    EXPECT_NE(text.find("> Title = 'Intro', Target = '3', Level = (2)"), std::string::npos);
    const auto none = DocumentOutlineEntry::newWithTitle("x", {}, 0);
    EXPECT_NE(none->description().find("Target = '(null)'"), std::string::npos);
}

}  // namespace
}  // namespace vellora
