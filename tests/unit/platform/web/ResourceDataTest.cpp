/*
 * Builds data from memory and from scratch files, and reads the files both in the ordinary way and
 * mapped. Contents, emptiness and failure must come out the same in both modes.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScratchFolder.h"
#include "platform/web/ResourceData.h"

namespace vellora::platform {
namespace {

using Reading = ResourceData::Reading;

// Copies the bytes out so that they compare with ==.
Bytes bytesOf(const ResourceData& data) {
    return Bytes(data.bytes().begin(), data.bytes().end());
}

TEST(ResourceData, OwnsTheBytesItIsGiven) {
    const auto data = ResourceData::withBytes(Bytes{0, 255, 7});
    EXPECT_EQ(bytesOf(*data), (Bytes{0, 255, 7}));
    EXPECT_FALSE(data->isMapped());
}

TEST(ResourceData, ReadsAWholeFileMappedOrNot) {
    test::ScratchFolder folder;
    // The length is given because the text holds a zero byte, where a plain C string would end
    // after 5 of the 12 bytes.
    const std::string content("media\0bytes\xff", 12);
    const auto file = folder.write("clip.MP4", content);
    const Bytes expected(content.begin(), content.end());
    for (const Reading reading : {Reading::Ordinary, Reading::MappedIfPossible}) {
        const auto data = ResourceData::withContentsOfFile(file, reading);
        ASSERT_TRUE(data);
        EXPECT_EQ(bytesOf(*data), expected);
        EXPECT_EQ(data->isMapped(), reading == Reading::MappedIfPossible);
    }
}

TEST(ResourceData, AnEmptyFileIsEmptyData) {
    test::ScratchFolder folder;
    const auto file = folder.write("empty.mp3", "");
    for (const Reading reading : {Reading::Ordinary, Reading::MappedIfPossible}) {
        const auto data = ResourceData::withContentsOfFile(file, reading);
        // Empty is a success: the pointer is set and the size is 0, unlike the null result for an
        // unreadable path.
        ASSERT_TRUE(data);
        EXPECT_EQ(data->size(), 0u);
    }
}

TEST(ResourceData, WhatCannotBeReadGivesNothing) {
    test::ScratchFolder folder;
    // Writing this file also creates the folder around it, which exists but cannot be read as a
    // file.
    folder.write("folder/inside.txt", "x");
    for (const Reading reading : {Reading::Ordinary, Reading::MappedIfPossible}) {
        EXPECT_FALSE(ResourceData::withContentsOfFile(folder / "missing.mp4", reading));
        EXPECT_FALSE(ResourceData::withContentsOfFile(folder / "folder", reading));
    }
}

}  // namespace
}  // namespace vellora::platform
