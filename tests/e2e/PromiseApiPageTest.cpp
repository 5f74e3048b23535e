// A page written against the promise API reaches the real plug-ins: SQL, key-value
// storage, files, HTTP and a download with progress, failures included.
#include <gtest/gtest.h>

#include <string>

#include "LoopbackHttpServer.h"
#include "ScratchFolder.h"
#include "WebKitShellFixture.h"
#include "plugins/file-transfer/VLRFileTransfer.h"
#include "plugins/file/VLRFile.h"
#include "plugins/http/VelloraHttpPlugin.h"
#include "plugins/storage/NativeStorage.h"
#include "plugins/storage/SQLitePlugin.h"

namespace vellora {
namespace {

// A page awaits one plug-in call after another through the promise API and gathers the outcomes in
// a single object, which it publishes as window.result only at the very end. Rejections the test
// expects have their own try blocks; anything else lands in the outer catch and sets the failed
// field. The test serves the HTTP replies from a loopback server, puts its address into the page,
// starts the shell and compares the object field by field. Later steps build on earlier ones: the
// download, for instance, goes into the directory made by the file steps.
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><script src="vellora.js"></script>
<script src="vellora-api.js"></script><script>
window.result = null;
document.addEventListener('deviceready', async function () {
  const out = {};
  try {
    const db = await vellora.sql.open('api.db');
    await db.execute('CREATE TABLE t (x TEXT)');
    out.insert = await db.execute('INSERT INTO t VALUES (?)', ['one']);
    out.rows = (await db.execute('SELECT x FROM t')).rows;
    try { await db.execute('SELEC x'); } catch (e) { out.sqlError = { name: e.name, code: e.code }; }
    await db.close();

    out.stored = await vellora.storage.putInt('n', 41);
    out.n = await vellora.storage.getInt('n');
    out.missing = await vellora.storage.getItem('nothing here');

    const root = vellora.file.url('persistent', '/');
    await vellora.file.getDirectory(root, 'api', { create: true });
    await vellora.file.getFile(vellora.file.url('persistent', 'api/'), 'hello.txt', { create: true });
    const hello = vellora.file.url('persistent', 'api/hello.txt');
    out.written = await vellora.file.write(hello, 'h\u00e9llo');
    out.text = await vellora.file.readText(hello);
    out.bytes = (await vellora.file.readBytes(hello)).byteLength;
    try { await vellora.file.resolve(vellora.file.url('persistent', 'nope.txt')); }
    catch (e) { out.fileError = e.code; }

    const response = await vellora.http.get('SERVER/json', { headers: { Accept: 'application/json' } });
    out.status = response.status;
    out.json = JSON.parse(response.data);
    try { await vellora.http.get('SERVER/missing'); } catch (e) { out.httpStatus = e.detail.status; }

    const progress = [];
    const entry = await vellora.transfer.download('SERVER/file',
        vellora.file.url('persistent', 'api/got.bin'), { onProgress: (p) => progress.push(p.loaded) });
    out.download = { fullPath: entry.fullPath, lastProgress: progress[progress.length - 1] };
  } catch (e) {
    out.failed = String(e);
  }
  window.result = out;
});
</script></head><body></body></html>)";

// Each class is registered under the name that the configuration gives as ios-package, which can
// differ from the feature's name: the feature Http leads to VelloraHttpPlugin.
class PromiseApiPageTest : public test::WebKitShellFixture {
  protected:
    void SetUp() override {
        WebKitShellFixture::SetUp();
        VLRPluginClasses::registerClass<VLRFile>("VLRFile");
        VLRPluginClasses::registerClass<VLRFileTransfer>("VLRFileTransfer");
        VLRPluginClasses::registerClass<SQLitePlugin>("SQLitePlugin");
        VLRPluginClasses::registerClass<NativeStorage>("NativeStorage");
        VLRPluginClasses::registerClass<VelloraHttpPlugin>("VelloraHttpPlugin");
    }
};

TEST_F(PromiseApiPageTest, APageUsesEveryModuleAgainstTheRealPlugins) {
    // Declared before the server, whose handler captures it by reference, so it is destroyed after
    // the server.
    const std::string file(100000, 'f');
    test::LoopbackHttpServer server([&](const test::ServedRequest& request) {
        test::ServedReply reply;
        if (request.target == "/json") {
            reply.headers.emplace_back("Content-Type", "application/json");
            reply.body = R"({"a":1})";
        } else if (request.target == "/file") {
            reply.body = file;
        } else {
            // The page's request for /missing ends here, which gives it a real HTTP failure to
            // catch.
            reply.status = 404;
            reply.reason = "Not Found";
            reply.body = "no";
        }
        return reply;
    });
    std::string page = kPage;
    // Each search starts again from the beginning, so the loop ends only because the server's
    // address does not itself contain the placeholder. An empty path gives the bare address, and
    // the page's own text supplies the rest, such as /json.
    for (auto at = page.find("SERVER"); at != std::string::npos; at = page.find("SERVER")) {
        page.replace(at, 6, server.url(""));
    }
    writeFile("www/index.html", page);
    writeFile("www/vellora-api.js", test::ScratchFolder::read(VELLORA_API_JS));
    writeConfig(
        R"(<feature name="File"><param name="ios-package" value="VLRFile"/></feature>)"
        R"(<feature name="FileTransfer"><param name="ios-package" value="VLRFileTransfer"/></feature>)"
        R"(<feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin"/></feature>)"
        R"(<feature name="NativeStorage"><param name="ios-package" value="NativeStorage"/></feature>)"
        R"(<feature name="Http"><param name="ios-package" value="VelloraHttpPlugin"/></feature>)");

    start();

    const Json result = pageValue("window.result");
    ASSERT_TRUE(result.is_object()) << result.dump();
    // After an unexpected error the later fields are never set, so the test stops here and prints
    // what was gathered.
    ASSERT_FALSE(result.contains("failed")) << result.dump();
    EXPECT_EQ(result["insert"]["rowsAffected"], 1);
    // The table is new and declares no key of its own, so SQLite gives its first row the id 1.
    EXPECT_EQ(result["insert"]["insertId"], 1);
    EXPECT_EQ(result["rows"], Json::array({{{"x", "one"}}}));
    // The page copies only the name and the code of the error, so the wording of its message is
    // not checked.
    EXPECT_EQ(result["sqlError"], (Json{{"name", "VelloraError"}, {"code", 5}}));
    EXPECT_EQ(result["stored"], 41);
    EXPECT_EQ(result["n"], 41);
    // A missing key has to resolve to null; a rejection would have reached the outer catch and set
    // the failed field.
    EXPECT_TRUE(result["missing"].is_null());
    // Bytes, not characters: the five letters take 1 + 2 + 3 = 6 bytes in UTF-8, because the
    // accented one needs two. The raw string passes its escape through for the script to decode.
    EXPECT_EQ(result["written"], 6);
    EXPECT_EQ(result["text"], "h\xc3\xa9llo");
    EXPECT_EQ(result["bytes"], 6);
    EXPECT_EQ(result["fileError"], 1);
    EXPECT_EQ(result["status"], 200);
    EXPECT_EQ(result["json"], (Json{{"a", 1}}));
    // Read from the detail of the rejected call, so it also shows that a 404 rejects instead of
    // resolving.
    EXPECT_EQ(result["httpStatus"], 404);
    // The path counts from the root of the persistent file system, not from the root of the disk.
    EXPECT_EQ(result["download"]["fullPath"], "/api/got.bin");
    // Only the last progress call counts, and it has to report all 100000 bytes. With no call at
    // all the field would be undefined and the comparison would fail.
    EXPECT_EQ(result["download"]["lastProgress"], file.size());
}

}  // namespace
}  // namespace vellora
