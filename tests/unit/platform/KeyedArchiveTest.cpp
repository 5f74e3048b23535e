/*
 * Checks an archive of typed values under string keys that is written to disk as a binary property
 * list and read back. One test sends a value of several types through a file and asks for each
 * again by key and type. The other feeds the reader contents that are no such archive and expects
 * an empty result, not a partly filled one.
 */
#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "platform/foundation/KeyedArchive.h"

namespace vellora::platform {
namespace {

TEST(KeyedArchive, ValuesKeepTheirTypesAndKeysTheirOrder) {
    test::ScratchFolder folder;
    KeyedArchive archive;
    archive.set("Text", std::string("héllo"));
    archive.set("When", KeyedArchive::Date{123456.5});
    archive.set("Count", std::int64_t{-7});
    // This is 2 to the power of 40, too large for 32 bits, so a narrowed number would show.
    archive.set("Size", std::uint64_t{1} << 40);
    // The numbers are given out of order and expected below as 0, 3, 9.
    archive.set("Set", KeyedArchive::IndexSet{9, 0, 3});
    archive.set("Ratio", 0.25);
    archive.set("Count", std::int64_t{12});  // replaced in place
    const auto path = folder / "record.plist";
    ASSERT_TRUE(archive.write(path));

    const auto bytes = test::ScratchFolder::read(path);
    // A binary property list starts with these eight characters.
    EXPECT_EQ(bytes.substr(0, 8), "bplist00");
    const auto back = KeyedArchive::read(path);
    ASSERT_TRUE(back);
    std::vector<std::string> keys;
    for (const auto& entry : back->entries()) {
        keys.push_back(entry.first);
    }
    // Count stays in third place although it was set again last, and it is listed once.
    EXPECT_EQ(keys, (std::vector<std::string>{"Text", "When", "Count", "Size", "Set", "Ratio"}));
    EXPECT_EQ(back->string("Text"), "héllo");
    EXPECT_EQ(back->date("When"), KeyedArchive::Date{123456.5});
    EXPECT_EQ(back->integer("Count"), 12);
    EXPECT_EQ(back->unsignedInteger("Size"), std::uint64_t{1} << 40);
    EXPECT_EQ(back->indexSet("Set"), (KeyedArchive::IndexSet{0, 3, 9}));
    // Asking for another type answers nothing.
    EXPECT_FALSE(back->date("Text"));
    EXPECT_FALSE(back->string("When"));
    EXPECT_FALSE(back->indexSet("Count"));
    EXPECT_FALSE(back->integer("Missing"));
}

TEST(KeyedArchive, DamagedOrForeignFilesDoNotRead) {
    test::ScratchFolder folder;
    KeyedArchive good;
    good.set("A", std::string("b"));
    const auto bytes = good.serialize();
    // The array root is a well-formed property list, but a list has no keys, so it cannot become
    // an archive. The file cut short starts like a good one and fails only because its end is
    // gone.
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"empty", ""},
        {"text", "not a property list"},
        {"cut short", std::string(bytes.begin(), bytes.begin() + bytes.size() / 2)},
        {"array root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"zeros", std::string(64, '\0')},
    };
    for (const auto& c : cases) {
        const auto path = folder.write(c.name, c.contents);
        EXPECT_FALSE(KeyedArchive::read(path)) << c.name;
    }
    EXPECT_FALSE(KeyedArchive::read(folder / "missing"));
}

}  // namespace
}  // namespace vellora::platform
