/*
 * Checks how MachineFacts turns os-release text into key and value pairs, and how it combines DMI
 * files, the first readable os-release and the kernel's machine name. Parsing is tested on literal
 * strings, while reading is pointed at a scratch folder so that the host's own files do not affect
 * the result.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "ScratchFolder.h"
#include "platform/system/MachineFacts.h"

namespace vellora::platform {
namespace {

TEST(MachineFacts, OsReleaseAssignmentsAreUnquotedAndOddLinesSkipped) {
    const struct {
        const char* text;
        const char* key;
        const char* expected;  // null: absent
    } cases[] = {
        {"VERSION_ID=12\n", "VERSION_ID", "12"},
        {"VERSION_ID=\"24.04\"\n", "VERSION_ID", "24.04"},
        {"NAME='Debian GNU/Linux'\n", "NAME", "Debian GNU/Linux"},
        {"NAME=\"say \\\"hi\\\" \\\\ \\$x\"\n", "NAME", "say \"hi\" \\ $x"},
        {"NAME=\"crlf\"\r\n", "NAME", "crlf"},
        {"# NAME=comment\n", "NAME", nullptr},
        {"=orphan\nNAME=x\n", "NAME", "x"},
        {"BAD KEY=1\n", "BAD KEY", nullptr},
        {"VERSION_ID=\n", "VERSION_ID", ""},
        {"NAME=a\nNAME=b\n", "NAME", "b"},
        {"NAME=\"unterminated\n", "NAME", "\"unterminated"},
        {"NAME\n", "NAME", nullptr},
    };
    // A repeated key keeps its last value, an unclosed quote stays in the value as an ordinary
    // character, and a malformed line does not stop later lines from being read.
    for (const auto& c : cases) {
        const auto values = MachineFacts::parseOsRelease(c.text);
        const auto it = values.find(c.key);
        if (c.expected == nullptr) {
            EXPECT_EQ(it, values.end()) << c.text;
        } else {
            ASSERT_NE(it, values.end()) << c.text;
            EXPECT_EQ(it->second, c.expected) << c.text;
        }
    }
}

TEST(MachineFacts, ReadsDmiTheFirstReadableOsReleaseAndTheKernelMachine) {
    test::ScratchFolder folder;
    folder.write("dmi/sys_vendor", "  Framework Computer  \n");
    folder.write("dmi/product_name", "Laptop 13\n");
    folder.write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"13\"\n");
    folder.write("lib/os-release", "NAME=Other\nVERSION_ID=1\n");
    // The missing path is passed over and reading stops at etc/os-release, so nothing from
    // lib/os-release may appear. Whitespace around the DMI values is trimmed.
    const auto facts = MachineFacts::read(
        folder / "dmi", {folder / "missing", folder / "etc/os-release", folder / "lib/os-release"});
    EXPECT_EQ(facts.vendor, "Framework Computer");
    EXPECT_EQ(facts.product, "Laptop 13");
    EXPECT_EQ(facts.osName, "Debian GNU/Linux");
    EXPECT_EQ(facts.osVersion, "13");
    // The expected machine name is asked of the kernel at run time, since it differs between
    // hosts.
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(facts.machine, names.machine);

    // A machine without a DMI table or os-release says nothing, rather than failing.
    const auto bare = MachineFacts::read(folder / "none", {folder / "none/os-release"});
    EXPECT_EQ(bare.vendor, "");
    EXPECT_EQ(bare.product, "");
    EXPECT_EQ(bare.osVersion, "");
    // The machine name does not come from the given paths, so it is filled in even when they are
    // all absent.
    EXPECT_EQ(bare.machine, names.machine);
}

}  // namespace
}  // namespace vellora::platform
