// Large results reach a page of the application's scheme by a one-time fetch of their
// bytes instead of as text; the page's callbacks cannot tell the difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "WebKitShellFixture.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/file/VLRFile.h"
#include "plugins/storage/SQLitePlugin.h"
#include "shell/VLRLargeResults.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

// Checks the same transfer from both ends: the test writes two files and a page, the page calls
// the plug-ins and gathers what it saw in one report, and the test compares that with values it
// worked out itself. The classes are registered in SetUp, before the test body starts the shell,
// under the names its configuration gives as ios-package.
class LargeResultsPageTest : public test::WebKitShellFixture {
  protected:
    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<VLRFile>("VLRFile");
        VLRPluginClasses::registerClass<SQLitePlugin>("SQLitePlugin");
    }
};

TEST_F(LargeResultsPageTest, LargeBytesAndRowsArriveWholeByFetchOnceAndSmallOnesAsBefore) {
    const fs::path documents = platform::Sandbox::current().documents();
    fs::create_directories(documents);
    constexpr std::size_t kLarge = 3u << 20;
    // Bytes follow a pattern, so lost or misplaced data changes the checksum: i = 1 gives 7919 >>
    // 3 = 989, stored as 221.
    std::string bytes(kLarge, '\0');
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7919) >> 3);
        // Wraps modulo 2^32, as Math.imul with >>> 0 does in the page's checksum, so the two sums
        // can be compared exactly. The cast keeps bytes above 127 from being added as negative
        // numbers.
        sum = sum * 31 + static_cast<unsigned char>(bytes[i]);
    }
    // Each stream is a temporary, closed at the end of its statement, so both files are complete
    // before the shell starts.
    std::ofstream(documents / "large.bin", std::ios::binary) << bytes;
    std::ofstream(documents / "small.bin", std::ios::binary) << "small";
    writeConfig(R"(<preference name="scheme" value="app"/>)"
                R"(<feature name="File"><param name="ios-package" value="VLRFile"/></feature>)"
                R"(<feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin"/>)"
                R"(</feature>)");
    // The wrapper counts fetches made through window.fetch; the deliberate second request uses
    // pageFetch and stays out of the count. slice() copies the list, which later results extend.
    // window.report is set last, so a rejected call leaves it unset.
    writeFile("www/index.html", R"(<!doctype html><html><head><script src="vellora.js"></script>
<script>
const fetched = [];
const pageFetch = window.fetch;
window.fetch = (url, ...rest) => { fetched.push(String(url)); return pageFetch(url, ...rest); };
function call(service, action, args) {
  return new Promise((resolve, reject) => vellora.exec(resolve, reject, service, action, args));
}
function checksum(buffer) {
  let sum = 0;
  for (const byte of new Uint8Array(buffer)) sum = (Math.imul(sum, 31) + byte) >>> 0;
  return sum;
}
document.addEventListener('deviceready', async () => {
  const report = {};
  const large = await call('File', 'readAsArrayBuffer',
                           ['vlrfile://localhost/persistent/large.bin', 0, -1]);
  report.large = [large.byteLength, checksum(large)];
  report.fetchedAfterLarge = fetched.slice();
  report.second = (await pageFetch(fetched[0])).ok;
  const small = await call('File', 'readAsArrayBuffer',
                           ['vlrfile://localhost/persistent/small.bin', 0, -1]);
  report.small = small.byteLength;
  await call('SQLitePlugin', 'open', [{name: 'big.db', location: 'default'}]);
  const rows = await call('SQLitePlugin', 'backgroundExecuteSqlBatch', [{
    dbargs: {dbname: 'big.db'},
    executes: [{sql: "SELECT hex(zeroblob(700000)) AS h, 'x' AS tail"}]}]);
  report.rows = [rows[0].type, rows[0].result.rows[0].h.length, rows[0].result.rows[0].tail];
  report.fetched = fetched.length;
  window.report = report;
});
</script></head><body></body></html>)");
    start();
    const Json report = pageValue("window.report || null");
    ASSERT_TRUE(report.is_object()) << report.dump();
    EXPECT_EQ(report["large"], Json::array({kLarge, sum}));
    // Must stop here on failure, since the next check indexes the first entry.
    ASSERT_EQ(report["fetchedAfterLarge"].size(), 1u);
    EXPECT_TRUE(report["fetchedAfterLarge"][0].get<std::string>().starts_with(
        "app://localhost/_app_result_/"));
    // The repeat has to be answered with an error status; a rejected fetch would have ended the
    // handler before the report was set.
    EXPECT_EQ(report["second"], false) << "a result is fetched once";
    EXPECT_EQ(report["small"], 5);
    // hex() writes two digits for each of the 700000 zero bytes, hence 1400000 characters; the
    // short column after it shows the row's end arrived too.
    EXPECT_EQ(report["rows"], Json::array({"success", 1400000, "x"}));
    EXPECT_EQ(report["fetched"], 2) << "the small read went as text";
    EXPECT_EQ(VLRLargeResults::shared().waitingCount(), 0u);
}

}  // namespace
}  // namespace vellora
