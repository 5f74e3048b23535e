/*
 * Drives the SQLite plug-in the way a page does and checks what comes back. The fixture gives each
 * test its own home folder, bridge host and plug-in; its helpers turn a call into a JSON command
 * batch, run the main loop until each callback id has a reply, and cut that reply out of the
 * script handed to the engine. Most checks compare whole replies, so an extra or missing key fails
 * as well. Where a reply cannot prove the effect, tests also look at files, log lines and the
 * process's open descriptors. A database has to be opened before statements can reach it, so most
 * tests start with openWithTable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "RecordingCommandDelegate.h"
#include "ScratchFolder.h"
#include "TestBridgeHost.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/BackupExclusion.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/storage/SQLitePlugin.h"
#include "shell/VLRCommandEntryReader.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;
using platform::RunLoop;
using platform::Sandbox;

// A status of -1 means that no answer has been found yet; callAll polls on it. The answers checked
// here carry 1 for success and 9 for an error.
struct Reply {
    int status = -1;
    Json message;
    std::string text;  // the message as it stood in the delivery script
};

// Reads in binary up to the end of the file. A file that cannot be opened gives an empty string
// rather than an error, so a comparison needs contents that are known not to be empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many of this process's open file descriptors point at the file.
int openDescriptorsOf(const fs::path& file) {
    int count = 0;
    // On Linux each entry of this folder is a symbolic link to what the descriptor has open, which
    // makes a leaked connection visible from outside the plug-in.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor may be closed by another thread between the listing and this read. The
        // overload with an error code then returns an empty path, which matches no file, where the
        // throwing one would end the test.
        if (fs::read_symlink(fd.path(), error) == file) {
            ++count;
        }
    }
    return count;
}

// Builds one statement object. Null parameters leave the "params" key out altogether, which is not
// the same request as an empty array. Callers often pass a braced list: {1, "x"} becomes the JSON
// array [1,"x"].
Json statement(const std::string& sql, Json params = nullptr) {
    Json s = {{"sql", sql}};
    if (!params.is_null()) {
        s["params"] = std::move(params);
    }
    return s;
}

// Process id and test name are both part of the home folder's name, so tests running side by side
// in several processes do not touch each other's databases.
class SQLitePluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to be read before setCurrent below replaces it; TearDown puts it back for whatever
        // runs next in this process.
        previousHome = Sandbox::current().home();
        home = fs::temp_directory_path() /
               ("vellora-sqlite-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that ended early may have left a folder of this very
        // name with old databases in it.
        fs::remove_all(home);
        // The sandbox must point at the new home before the plug-in is made, because making it
        // already creates the Library/LocalDatabase folder. The host comes before the plug-in too,
        // as makePlugin registers with it.
        Sandbox::setCurrent(home);
        host = test::TestBridgeHost::make();
        plugin = makePlugin();
    }
    void TearDown() override {
        // The host and the fixture each hold a reference, and both must go before the folder is
        // removed. A plug-in still alive would keep its connections open on files that are being
        // deleted.
        host->plugins.clear();
        plugin.reset();
        Sandbox::setCurrent(previousHome);
        fs::remove_all(home);
    }

    // Registers the plug-in with the host first and initialises it afterwards. It is apart from
    // SetUp so that a test can prepare the folders differently and then start a second plug-in on
    // them.
    std::shared_ptr<SQLitePlugin> makePlugin() {
        auto made = std::make_shared<SQLitePlugin>();
        host->addPlugin("SQLitePlugin", made);
        made->pluginInitialize();
        return made;
    }

    // Sends the calls as one batch from script and waits for every answer.
    std::vector<Reply> callAll(const std::vector<std::pair<std::string, Json>>& calls) {
        // One batch entry is [callback id, plug-in name, action, [argument]]. The ids are kept in
        // call order, so replies[i] belongs to calls[i] whichever order the answers arrive in.
        Json batch = Json::array();
        std::vector<std::string> ids;
        for (const auto& [action, argument] : calls) {
            // The counter runs on through the whole test. With an id used twice, find would return
            // the older reply, since earlier deliveries stay in the engine's list.
            ids.push_back("SQL" + std::to_string(++lastId));
            batch.push_back(
                Json::array({ids.back(), "SQLitePlugin", action, Json::array({argument})}));
        }
        host->queue->enqueueCommandBatch(batch.dump());
        host->queue->executePending();
        std::vector<Reply> replies(ids.size());
        // Batches of many single-row transactions each flush to disk: on a busy machine
        // they can take longer than the usual patience.
        const bool answered = RunLoop::runUntil(
            [&] {
                // Looks only for the replies still missing. One that was found stays as it is, so
                // the answers of a batch may come in over many turns of the loop.
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    if (replies[i].status < 0) {
                        replies[i] = find(ids[i]);
                    }
                }
                return std::all_of(replies.begin(), replies.end(),
                                   [](const Reply& r) { return r.status >= 0; });
            },
            std::chrono::seconds(60));
        // An ASSERT cannot be used in a function that returns a value. After a timeout the missing
        // replies go back with status -1, so the caller's own checks on them fail as well.
        EXPECT_TRUE(answered) << batch.dump();
        return replies;
    }
    Reply call(const std::string& action, const Json& argument) {
        // One call gives one id and so one reply, which is why front() has something to return
        // even after a timeout.
        return callAll({{action, argument}}).front();
    }

    // The delivery script of one callback, taken apart.
    Reply find(const std::string& id) const {
        // A delivery reads nativeCallback('SQL1',1,"ok",0, 0) after the require call: id, status,
        // message as JSON, then a fixed ending. The code below relies on this exact spelling,
        // spaces included.
        const std::string call = "vellora.require('vellora/exec').nativeCallback('";
        // The closing quote and comma belong to the head, so that looking for SQL1 does not match
        // the delivery for SQL10.
        const std::string head = call + id + "',";
        // Deliveries made in one main-loop turn are evaluated together, one call a line.
        std::vector<std::string> scripts;
        for (const auto& evaluated : host->engine->evaluated) {
            std::size_t begin = 0;
            // Splits only where a line break is followed by the start of another call. JSON
            // escapes a line break inside a string, so message text is not cut. Moving on by 2
            // skips the semicolon and the line break, and the next piece starts with the call
            // itself, as the prefix test below needs.
            for (std::size_t at; (at = evaluated.find(";\n" + call, begin)) != std::string::npos;) {
                scripts.push_back(evaluated.substr(begin, at - begin));
                begin = at + 2;
            }
            // The last call has no successor to end it, so it is added after the loop. Text
            // holding a single call comes through here whole.
            scripts.push_back(evaluated.substr(begin));
        }
        for (const auto& script : scripts) {
            // rfind with position 0 is a prefix test: the head has to stand at the very start of
            // the script, not somewhere inside a message.
            if (script.rfind(head, 0) != 0) {
                continue;
            }
            const std::string rest = script.substr(head.size());
            const auto comma = rest.find(',');
            const std::string tail = ",0, 0)";
            Reply reply;
            // Worked through for the rest 1,"ok",0, 0) with its 12 characters: the first comma is
            // at 1, so the status is 1. The text starts at 2 and is 12 - 1 - 1 - 6 = 4 characters
            // long, which is "ok" with its quotes. Cutting from both ends leaves commas inside the
            // message alone.
            reply.status = std::stoi(rest.substr(0, comma));
            reply.text = rest.substr(comma + 1, rest.size() - comma - 1 - tail.size());
            reply.message = Json::parse(reply.text);
            return reply;
        }
        // The default status of -1 tells callAll to keep waiting.
        return {};
    }

    // A null location leaves "dblocation" out of the options, which makes the plug-in fall back to
    // its default folder, Documents.
    Reply open(const std::string& name, const Json& location = nullptr) {
        Json options = {{"name", name}};
        if (!location.is_null()) {
            options["dblocation"] = location;
        }
        return call("open", options);
    }
    // Runs one statement through "executeSql". A failed statement shows here as status 9 with the
    // error as the message, unlike in batch.
    Reply sql(const std::string& db, const std::string& text, Json params = nullptr) {
        return call("executeSql", {{"dbargs", {{"dbname", db}}}, {"ex", statement(text, params)}});
    }
    // The status has to be 1 even when statements fail, or when the database is not open: a batch
    // reports failures entry by entry inside its message.
    Json batch(const std::string& db, const Json& statements) {
        const Reply reply = call("backgroundExecuteSqlBatch",
                                 {{"dbargs", {{"dbname", db}}}, {"executes", statements}});
        EXPECT_EQ(reply.status, 1);
        return reply.message;
    }
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    void openWithTable(const std::string& name, const std::string& create) {
        ASSERT_EQ(open(name).message, "Database opened");
        ASSERT_EQ(sql(name, create).status, 1) << create;
    }

    // Without an id the "insertId" key is missing rather than null. As replies are compared whole,
    // success(rows, 0) also states that the plug-in must not send an id.
    static Json success(Json rows, int rowsAffected, std::optional<std::int64_t> insertId = {}) {
        Json result = {{"rows", std::move(rows)}, {"rowsAffected", rowsAffected}};
        if (insertId) {
            result["insertId"] = *insertId;
        }
        return result;
    }
    // The codes expected in these tests are 4 for a full database, 5 for text that SQLite refuses
    // to compile, 6 for a broken constraint and 0 for what fits none of these.
    static Json failure(int code, const std::string& message) {
        return {{"code", code}, {"message", message}};
    }

    fs::path previousHome;
    fs::path home;
    std::shared_ptr<test::TestBridgeHost> host;
    std::shared_ptr<SQLitePlugin> plugin;
    // Being a member, it exists before SetUp runs, so lines logged while the plug-in starts are in
    // it as well. Tests clear it right before the step whose lines they compare.
    test::LogCapture log;
    int lastId = 0;
};

TEST_F(SQLitePluginTest, RequestsThatCannotReachSQLiteAnswerWithTheirMessages) {
    // Several cases below need a database that really is open: the second open, the delete with an
    // unknown location, and the statement whose "sql" is a number. The last has to get past the
    // lookup by name to reach the check of its text.
    openWithTable("open.db", "CREATE TABLE t (v)");
    const std::string nameMissing = "INTERNAL PLUGIN ERROR: open with database name missing";
    const std::string pathMissing = "INTERNAL PLUGIN ERROR: You must specify database path";
    const std::string noDeletePath =
        "INTERNAL PLUGIN ERROR: delete with no valid database path found";
    // The name with a NUL in it is built with an explicit length of 9. From the bare literal it
    // would end at the NUL and be the valid name a.db, and the case would test nothing.
    const struct {
        const char* action;
        Json argument;
        std::string reply;
        // Null leaves the log unchecked. Otherwise this has to be the one and only line that the
        // call logged.
        const char* logLine;
    } cases[] = {
        {"open", Json::object(), nameMissing,
         "INTERNAL PLUGIN ERROR (NOT EXPECTED): open with database name missing"},
        {"open", nullptr, nameMissing, nullptr},
        {"open", {{"name", 7}}, nameMissing, nullptr},
        {"open", {{"name", "a.db"}, {"dblocation", "cloud"}}, nameMissing, nullptr},
        {"open", {{"name", "a.db"}, {"dblocation", 2}}, nameMissing, nullptr},
        // Names reaching out of the location's folder are refused.
        {"open", {{"name", "../escape.db"}}, nameMissing, nullptr},
        {"open", {{"name", "sub/a.db"}}, nameMissing, nullptr},
        {"open", {{"name", "/tmp/absolute.db"}}, nameMissing, nullptr},
        {"open", {{"name", ".."}}, nameMissing, nullptr},
        {"open", {{"name", ""}}, nameMissing, nullptr},
        {"open", {{"name", std::string("a.db\0.txt", 9)}}, nameMissing, nullptr},
        {"openNow",
         {{"name", "open.db"}, {"dblocation", "libs"}},
         "INTERNAL PLUGIN ERROR: database already open",
         nullptr},
        {"close", Json::object(), pathMissing, nullptr},
        {"close",
         {{"path", "never.db"}},
         "INTERNAL PLUGIN ERROR: Specified db was not open",
         nullptr},
        {"delete", Json::object(), pathMissing, nullptr},
        {"delete",
         {{"path", "open.db"}, {"dblocation", "cloud"}},
         noDeletePath,
         "INTERNAL PLUGIN ERROR (NOT EXPECTED): delete with no valid database path found"},
        {"delete", {{"path", "../Library"}}, noDeletePath, nullptr},
        {"deleteNow",
         {{"path", "missing.db"}},
         "The database does not exist on that path",
         nullptr},
        {"executeSql", {{"ex", statement("SELECT 1")}}, pathMissing, nullptr},
        {"executeSql",
         {{"dbargs", {{"dbname", "none.db"}}}, {"ex", statement("SELECT 1")}},
         "INTERNAL PLUGIN ERROR: No such database, you must open it first",
         nullptr},
        {"executeSql",
         {{"dbargs", {{"dbname", "open.db"}}}, {"ex", {{"sql", 1}}}},
         "INTERNAL PLUGIN ERROR: You must specify a sql query to execute",
         nullptr},
    };
    for (const auto& c : cases) {
        log.clear();
        const Reply reply = call(c.action, c.argument);
        EXPECT_EQ(reply.status, 9) << c.action << " " << c.argument;
        EXPECT_EQ(reply.message, c.reply) << c.action << " " << c.argument;
        if (c.logLine != nullptr) {
            EXPECT_EQ(log.lines(), std::vector<std::string>{c.logLine});
        }
    }
    // An error reply alone would not show that nothing was touched. These are the places where
    // "../escape.db" and "/tmp/absolute.db" would have ended up, and "../Library" seen from
    // Documents is the real Library folder.
    EXPECT_FALSE(fs::exists(home / "escape.db"));
    EXPECT_FALSE(fs::exists("/tmp/absolute.db"));
    EXPECT_TRUE(fs::is_directory(home / "Library")) << "delete stayed inside Documents";
}

TEST_F(SQLitePluginTest, EachLocationKeepsItsFilesInItsFolder) {
    const struct {
        const char* name;
        Json location;
        // Relative to the home folder. A missing location and "docs" must give the same folder.
        fs::path folder;
    } cases[] = {
        {"default.db", nullptr, "Documents"},
        {"docs.db", "docs", "Documents"},
        {"libs.db", "libs", "Library"},
        {"nosync.db", "nosync", "Library/LocalDatabase"},
    };
    for (const auto& c : cases) {
        const Reply reply = open(c.name, c.location);
        EXPECT_EQ(reply.status, 1);
        EXPECT_EQ(reply.message, "Database opened");
        EXPECT_TRUE(fs::exists(home / c.folder / c.name)) << c.name;
    }
    // The mark belongs on LocalDatabase alone. On its parent Library it would take the databases
    // of the "libs" location out of the backup as well.
    EXPECT_TRUE(platform::BackupExclusion::isExcluded(home / "Library/LocalDatabase"));
    EXPECT_FALSE(platform::BackupExclusion::isExcluded(home / "Library"));
    EXPECT_EQ(call("echoStringValue", {{"value", "ping"}}).message, "ping");
}

TEST_F(SQLitePluginTest, NosyncIsNotOfferedWhenItsFolderCannotBeMade) {
    // The plug-in made by SetUp has already created the folder. It is dropped first, then a plain
    // file takes the folder's place, and only then is a second plug-in started, whose attempt to
    // create the folder has to fail.
    host->plugins.clear();
    plugin.reset();
    fs::remove_all(home / "Library/LocalDatabase");
    // The stream is a temporary and closes at the end of this statement, so the file is on disk
    // before the plug-in starts.
    std::ofstream(home / "Library/LocalDatabase") << "a file in the way";
    log.clear();
    plugin = makePlugin();
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "INTERNAL PLUGIN ERROR: could not create no cloud sync directory at path: " +
                  (home / "Library/LocalDatabase").string()});
    // A location that could not be set up is answered just like one that does not exist. The
    // "libs" check after it shows that the failure stays limited to the one location.
    EXPECT_EQ(open("n.db", "nosync").message,
              "INTERNAL PLUGIN ERROR: open with database name missing");
    EXPECT_EQ(open("l.db", "libs").message, "Database opened");
}

TEST_F(SQLitePluginTest, ASecondOpenOfANameFailsAndTheFirstConnectionKeepsWorking) {
    openWithTable("a.db", "CREATE TABLE kept (v)");
    log.clear();
    // The name alone decides whether a database is open. The first a.db lies in Documents and this
    // one would lie in Library, and still they collide.
    EXPECT_EQ(open("a.db", "libs").message, "INTERNAL PLUGIN ERROR: database already open");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "INTERNAL PLUGIN ERROR: database already open for db name: " +
                               (home / "Library/a.db").string() + " (db file name: a.db)"});
    // The refusal must come before SQLite is asked to open the file, as opening would create an
    // empty one here.
    EXPECT_FALSE(fs::exists(home / "Library/a.db"));
    EXPECT_EQ(sql("a.db", "INSERT INTO kept VALUES (1)").status, 1);
}

TEST_F(SQLitePluginTest, APageResetClosesThePagesDatabasesSoTheNextPageOpensThemAgain) {
    // A reload left them open: the new page's first open answered "already open".
    openWithTable("notes.db", "CREATE TABLE notes (v)");
    ASSERT_EQ(sql("notes.db", "INSERT INTO notes VALUES ('kept')").status, 1);
    // A second database in another folder shows that a reset closes more than the one opened
    // first. It is not opened again, so from the second round on only notes.db is open when the
    // reset comes.
    ASSERT_EQ(open("other.db", "libs").status, 1);
    for (int reload = 0; reload < 3; ++reload) {
        SCOPED_TRACE(reload);
        log.clear();
        plugin->onReset();
        EXPECT_EQ(openDescriptorsOf(home / "Documents/notes.db"), 0);
        EXPECT_EQ(openDescriptorsOf(home / "Library/other.db"), 0);
        // Closing the file is not enough: the name has to be forgotten too, or the open that
        // follows would be refused as a second one.
        EXPECT_EQ(sql("notes.db", "SELECT v FROM notes").message,
                  "INTERNAL PLUGIN ERROR: No such database, you must open it first");
        EXPECT_EQ(open("notes.db").message, "Database opened");
        EXPECT_EQ(sql("notes.db", "SELECT v FROM notes").message,
                  success(Json::array({{{"v", "kept"}}}), 0));
    }
    // Only the last page's database was open at the last reset.
    log.clear();
    plugin->onReset();
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "SQLitePlugin: the page was replaced; its 1 open database(s) are "
                               "closed"});
    log.clear();
    // With nothing left open a reset must be silent, so a log line about closed databases means
    // that there were some.
    plugin->onReset();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SQLitePluginTest, ParametersAreBoundByTheirJsonType) {
    openWithTable("bind.db", "CREATE TABLE unused (v)");
    // An integer that fits into 64 signed bits is bound as an integer; 18446744073709551615 does
    // not fit and becomes a real. Booleans are bound as the reals 1.0 and 0.0, arrays and objects
    // as their JSON text. The string holding a NUL shows that binding goes by length and not up to
    // the first NUL.
    const struct {
        Json param;
        // Needed beside the value because JSON numbers compare by value: 1 equals 1.0, so the
        // value alone would not tell an integer from a real.
        const char* storedType;
        Json readBack;
    } cases[] = {
        {nullptr, "null", nullptr},
        {42, "integer", 42},
        {-7, "integer", -7},
        {9223372036854775807LL, "integer", 9223372036854775807LL},
        {18446744073709551615ULL, "real", 18446744073709551615.0},
        {1.5, "real", 1.5},
        {2.0, "real", 2.0},
        {true, "real", 1.0},
        {false, "real", 0.0},
        {"text", "text", "text"},
        {"\xC3\xA9\xF0\x9F\x98\x80", "text", "\xC3\xA9\xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), "text", std::string("a\0b", 3)},
        {Json::array({1, "a"}), "text", R"([1,"a"])"},
        {{{"k", {true, nullptr}}}, "text", R"({"k":[true,null]})"},
    };
    for (const auto& c : cases) {
        const Reply reply =
            sql("bind.db", "SELECT typeof(?1) AS t, ?1 AS v", Json::array({c.param}));
        ASSERT_EQ(reply.status, 1) << c.param << " " << reply.message;
        EXPECT_EQ(reply.message, success({{{"t", c.storedType}, {"v", c.readBack}}}, 0)) << c.param;
    }
    // Positions without a value stay null.
    EXPECT_EQ(sql("bind.db", "SELECT ?1 IS NULL AS a, ?2 IS NULL AS b", {5}).message,
              success({{{"a", 0}, {"b", 1}}}, 0));
}

TEST_F(SQLitePluginTest, ColumnsAreReadByTheirTypeAndTextThatIsNotUtf8IsLeftOut) {
    openWithTable("cols.db", "CREATE TABLE unused (v)");
    // Blobs and text go through the same check. x'414243' is valid UTF-8 and is read as "ABC",
    // while x'FF00' is not and its column is missing from the row. An empty blob gives an empty
    // string and not null.
    const struct {
        const char* expression;
        Json value;  // discarded: the column is missing from the row
    } cases[] = {
        {"1", 1},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"1.25", 1.25},
        {"NULL", nullptr},
        {"'plain'", "plain"},
        {"x'414243'", "ABC"},
        {"x''", ""},
        {"CAST(x'C3A9' AS TEXT)", "\xC3\xA9"},
        {"x'F09F9880'", "\xF0\x9F\x98\x80"},
        {"x'FF00'", Json(Json::value_t::discarded)},
        {"CAST(x'80' AS TEXT)", Json(Json::value_t::discarded)},
        {"x'C080'", Json(Json::value_t::discarded)},      // overlong
        {"x'EDA080'", Json(Json::value_t::discarded)},    // surrogate
        {"x'F4908080'", Json(Json::value_t::discarded)},  // beyond U+10FFFF
        {"x'E282'", Json(Json::value_t::discarded)},      // cut short
    };
    for (const auto& c : cases) {
        // The constant column k keeps the row from being empty when v is left out, which shows
        // that only the column is dropped and the row stays.
        const Reply reply = sql("cols.db", std::string("SELECT 0 AS k, ") + c.expression + " AS v");
        Json row = {{"k", 0}};
        if (!c.value.is_discarded()) {
            row["v"] = c.value;
        }
        EXPECT_EQ(reply.message, success({row}, 0)) << c.expression;
    }
}

TEST_F(SQLitePluginTest, SQLiteFailuresAnswerWithTheMappedCodeAndSQLitesMessage) {
    // Each constraint serves one case: u is broken by a second 'x', n by a NULL, and the integer
    // key k by a text value, which SQLite reports as a mismatch of types and not as a broken
    // constraint.
    openWithTable("err.db", "CREATE TABLE t (k INTEGER PRIMARY KEY, u UNIQUE, n NOT NULL)");
    ASSERT_EQ(sql("err.db", "INSERT INTO t VALUES (1, 'x', 1)").status, 1);
    // Ignored in defensive mode, which is what the schema update below shows.
    ASSERT_EQ(sql("err.db", "PRAGMA writable_schema = ON").status, 1);
    // The case "SELECT ?" passes two values for one marker. Values beyond the last marker are an
    // error, whereas markers beyond the last value just stay null, as the test of bound parameters
    // shows.
    const struct {
        std::string sql;
        Json params;
        Json error;
    } cases[] = {
        {"SELEC 1", nullptr, failure(5, "near \"SELEC\": syntax error")},
        {"SELECT * FROM missing", nullptr, failure(5, "no such table: missing")},
        {"INSERT INTO t VALUES (2, 'x', 1)", nullptr, failure(6, "UNIQUE constraint failed: t.u")},
        {"INSERT INTO t VALUES (2, 'y', NULL)", nullptr,
         failure(6, "NOT NULL constraint failed: t.n")},
        {"INSERT INTO t VALUES ('text', 'z', 1)", nullptr, failure(0, "datatype mismatch")},
        {"SELECT ?", {1, 2}, failure(0, "column index out of range")},
        // Defensive mode: the schema cannot be written directly.
        {"UPDATE sqlite_master SET sql = 'x'", nullptr,
         failure(5, "table sqlite_master may not be modified")},
        // Extension loading stays off although the library has it built in.
        {"SELECT load_extension('/nonexistent')", nullptr, failure(5, "not authorized")},
    };
    for (const auto& c : cases) {
        const Reply reply = sql("err.db", c.sql, c.params);
        EXPECT_EQ(reply.status, 9) << c.sql;
        EXPECT_EQ(reply.message, c.error) << c.sql;
    }
}

TEST_F(SQLitePluginTest, AFullDatabaseAnswersWithTheQuotaCode) {
    openWithTable("full.db", "CREATE TABLE big (b)");
    // The limit below is set to the pages already in use, so the file cannot grow at all. A blob
    // of 100000 bytes does not fit into the room left, and SQLite reports a full database without
    // the disk being full.
    const Reply pages = sql("full.db", "PRAGMA page_count");
    const auto count = pages.message["rows"][0]["page_count"].get<int>();
    ASSERT_EQ(sql("full.db", "PRAGMA max_page_count = " + std::to_string(count)).status, 1);
    EXPECT_EQ(sql("full.db", "INSERT INTO big VALUES (zeroblob(100000))").message,
              failure(4, "database or disk is full"));
    // The failed insert must leave no row, and the connection must still answer afterwards.
    EXPECT_EQ(sql("full.db", "SELECT count(*) AS n FROM big").message, success({{{"n", 0}}}, 0));
}

TEST_F(SQLitePluginTest, ABatchRunsEveryStatementAndReportsEachOutcome) {
    openWithTable("batch.db", "CREATE TABLE t (v)");
    // The second statement does not parse and the fourth has no "sql". Both stand between valid
    // ones, to show that a batch goes on after either kind of failure.
    const Json results = batch("batch.db", {statement("INSERT INTO t VALUES (?)", {"a"}),
                                            statement("INSER INTO t VALUES ('b')"),
                                            statement("INSERT INTO t VALUES (?)", {"c"}),
                                            {{"params", {1}}},
                                            statement("SELECT v FROM t ORDER BY v")});
    const Json syntax = failure(5, "near \"INSER\": syntax error");
    const Json noSql = "INTERNAL PLUGIN ERROR: You must specify a sql query to execute";
    // The outcomes stand in the order of the statements. An error entry carries the same value
    // under "error" and "result". The inserts get row ids 1 and 2, so the failed one between them
    // used up none.
    EXPECT_EQ(results,
              Json::array({
                  {{"type", "success"}, {"result", success(Json::array(), 1, 1)}},
                  {{"type", "error"}, {"error", syntax}, {"result", syntax}},
                  {{"type", "success"}, {"result", success(Json::array(), 1, 2)}},
                  {{"type", "error"}, {"error", noSql}, {"result", noSql}},
                  {{"type", "success"}, {"result", success({{{"v", "a"}}, {{"v", "c"}}}, 0, {})}},
              }));

    // No implicit transaction: statements commit on their own unless script opens one.
    const Json rolledBack =
        batch("batch.db", {statement("BEGIN"), statement("DELETE FROM t"), statement("ROLLBACK")});
    // The count tells what the DELETE did when it ran; that the rows came back with the ROLLBACK
    // shows only in the query after it.
    EXPECT_EQ(rolledBack[1]["result"]["rowsAffected"], 2);
    EXPECT_EQ(sql("batch.db", "SELECT count(*) AS n FROM t").message, success({{{"n", 2}}}, 0));

    // For a database that is not open, each statement gets its own error entry, so the reply keeps
    // the shape that the page expects of a batch.
    const Json unknown = batch("nowhere.db", Json::array({statement("SELECT 1")}));
    const Json notOpen = "INTERNAL PLUGIN ERROR: No such database, you must open it first";
    EXPECT_EQ(unknown, Json::array({{{"type", "error"}, {"error", notOpen}, {"result", notOpen}}}));
    // The request has no "executes" key at all. That counts as a batch without statements and
    // gives an empty array, not an error.
    EXPECT_EQ(call("executeSqlBatchNow", {{"dbargs", {{"dbname", "batch.db"}}}}).message,
              Json::array());
}

// A batch prepares each text once; every run must still start from nothing: no
// binding of an earlier run, no state left by a run that failed.
TEST_F(SQLitePluginTest, EachRunOfATextInABatchBindsAfresh) {
    openWithTable("reuse.db", "CREATE TABLE t (a, b UNIQUE)");
    const std::string insert = "INSERT INTO t VALUES (?, ?)";
    const std::string select = "SELECT a, b FROM t ORDER BY a";
    // The same insert text runs four times. The second run gives one value only, so b has to be
    // null and not the "x" of the first run. The third breaks UNIQUE, and the fourth must work all
    // the same.
    const Json results =
        batch("reuse.db",
              {statement(insert, {1, "x"}), statement(insert, {2}), statement(insert, {3, "x"}),
               statement(insert, {4, "y"}), statement(select), statement(select)});
    // Stops the test here if entries are missing, because the lines below index into the array.
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[1]["result"], success(Json::array(), 1, 2));
    EXPECT_EQ(results[2]["type"], "error");
    // Row id 3 and not 4: the run that failed stored nothing.
    EXPECT_EQ(results[3]["result"], success(Json::array(), 1, 3));
    const Json rows = {{{"a", 1}, {"b", "x"}}, {{"a", 2}, {"b", nullptr}}, {{"a", 4}, {"b", "y"}}};
    EXPECT_EQ(results[4]["result"], success(rows, 0, {}));
    // The second select reuses a statement that has already been stepped to its end. Without a
    // reset in between it could not be relied on to give the same rows again.
    EXPECT_EQ(results[5], results[4]);
}

// A second statement in one text would otherwise be dropped without a word: the text
// fails, naming what was not run, and nothing of it runs.
TEST_F(SQLitePluginTest, ATextOfSeveralStatementsFailsAndRunsNone) {
    openWithTable("first.db", "CREATE TABLE t (v)");
    // Long enough to be cut. The text not run starts with SELECT, a space and a quote, which are 8
    // characters; with 72 of the x's that makes 80, and an ellipsis stands for the rest.
    const std::string longTail(100, 'x');
    // What follows the first statement counts only if there is something in it to run: semicolons,
    // blanks and comments are accepted. A text with nothing to run at all succeeds without rows.
    const struct {
        std::string sql;
        Json reply;
    } cases[] = {
        {"INSERT INTO t VALUES (1); DROP TABLE t",
         failure(5, "only one statement runs per text; not run: DROP TABLE t")},
        {"INSERT INTO t VALUES (1);INSERT INTO t VALUES (2);;  ",
         failure(5, "only one statement runs per text; not run: INSERT INTO t VALUES (2)")},
        {"INSERT INTO t VALUES (1); nonsense",
         failure(5, "only one statement runs per text; not run: nonsense")},
        {"INSERT INTO t VALUES (1); SELECT '" + longTail + "'",
         failure(5, "only one statement runs per text; not run: SELECT '" + longTail.substr(0, 72) +
                        "\u2026")},
        {"SELECT 1 AS one;", success({{{"one", 1}}}, 0)},
        {"SELECT 1 AS one; -- a note\n ; /* and another */", success({{{"one", 1}}}, 0)},
        {"  -- nothing to run", success(Json::array(), 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sql("first.db", c.sql).message, c.reply) << c.sql;
    }
    // Four of the texts begin with a valid insert. A count of 0 shows that the rest is checked
    // before the first statement runs, and that the DROP did not run either.
    EXPECT_EQ(sql("first.db", "SELECT count(*) AS n FROM t").message, success({{{"n", 0}}}, 0));
}

TEST_F(SQLitePluginTest, RowsAffectedCountsEveryChangeOfTheStatementTriggersIncluded) {
    openWithTable("trig.db", "CREATE TABLE t (v)");
    ASSERT_EQ(sql("trig.db", "CREATE TABLE audit (v)").status, 1);
    // Three rows go in with one statement, so the count is 3 and the id is that of the last row,
    // also 3.
    EXPECT_EQ(sql("trig.db", "INSERT INTO t VALUES (1), (2), (3)").message,
              success(Json::array(), 3, 3));
    EXPECT_EQ(sql("trig.db", "UPDATE t SET v = v + 10").message, success(Json::array(), 3, 3))
        << "the last inserted id of an earlier statement";
    ASSERT_EQ(sql("trig.db",
                  "CREATE TRIGGER logged AFTER UPDATE ON t BEGIN "
                  "INSERT INTO audit VALUES (new.v); INSERT INTO audit VALUES (old.v); END")
                  .status,
              1);
    // Three updates and six trigger inserts; the trigger's row ids do not leak out.
    EXPECT_EQ(sql("trig.db", "UPDATE t SET v = v + 10").message, success(Json::array(), 9, 3));
    // The trigger fires on UPDATE only, so this counts just the three deleted rows. The id is
    // still 3, left from the insert into t.
    EXPECT_EQ(sql("trig.db", "DELETE FROM t").message, success(Json::array(), 3, 3));
    // The table is empty by now and nothing changes, so "insertId" is left out although the
    // connection still remembers row id 3.
    EXPECT_EQ(sql("trig.db", "UPDATE t SET v = 0").message, success(Json::array(), 0));
}

TEST_F(SQLitePluginTest, InsertIdIsGivenOnlyForChangesWithANonZeroLastRowId) {
    // The id is SQLite's last inserted row id, sent when the statement changed something and the
    // id is not 0. An update after an insert therefore carries the earlier insert's id. Row id 0
    // cannot be told from no insert at all, and a table without row ids does not set one, so both
    // go without.
    const struct {
        const char* what;
        std::vector<const char*> before;  // on a fresh connection
        const char* sql;
        Json result;
    } cases[] = {
        {"a select", {"CREATE TABLE t (v)"}, "SELECT 1 AS one", success({{{"one", 1}}}, 0)},
        {"a table created", {}, "CREATE TABLE t (v)", success(Json::array(), 0)},
        {"an insert",
         {"CREATE TABLE t (v)"},
         "INSERT INTO t VALUES (1)",
         success(Json::array(), 1, 1)},
        {"an explicit negative row id",
         {"CREATE TABLE t (v)"},
         "INSERT INTO t (rowid, v) VALUES (-5, 1)",
         success(Json::array(), 1, -5)},
        {"row id 0",
         {"CREATE TABLE t (v)"},
         "INSERT INTO t (rowid, v) VALUES (0, 1)",
         success(Json::array(), 1)},
        {"a table without row ids",
         {"CREATE TABLE w (k PRIMARY KEY) WITHOUT ROWID"},
         "INSERT INTO w VALUES ('k')",
         success(Json::array(), 1)},
        {"an update after an insert",
         {"CREATE TABLE t (v)", "INSERT INTO t VALUES (1), (2)"},
         "UPDATE t SET v = 3 WHERE v = 1",
         success(Json::array(), 1, 2)},
        {"an update of nothing after an insert",
         {"CREATE TABLE t (v)", "INSERT INTO t VALUES (1)"},
         "UPDATE t SET v = 3 WHERE v = 9",
         success(Json::array(), 0)},
    };
    int n = 0;
    for (const auto& c : cases) {
        // SQLite keeps the last row id per connection. A database of its own for each case makes
        // it start at 0, so no case sees the id of the one before.
        const std::string name = "ids" + std::to_string(n++) + ".db";
        ASSERT_EQ(open(name).status, 1);
        for (const char* setup : c.before) {
            ASSERT_EQ(sql(name, setup).status, 1) << setup;
        }
        EXPECT_EQ(sql(name, c.sql).message, c.result) << c.what;
    }
}

TEST_F(SQLitePluginTest, CloseClosesTheConnectionAndReopeningFindsTheData) {
    const fs::path file = home / "Documents/c.db";
    openWithTable("c.db", "CREATE TABLE t (v)");
    ASSERT_EQ(sql("c.db", "INSERT INTO t VALUES ('kept')").status, 1);
    // Shows that the count finds the connection while it is open; the 0 after the close would
    // prove nothing without it.
    EXPECT_EQ(openDescriptorsOf(file), 1);

    const Reply closed = call("close", {{"path", "c.db"}});
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.message, "DB closed");
    // Checked right after the reply: "DB closed" must not be answered while the file is still
    // held.
    EXPECT_EQ(openDescriptorsOf(file), 0);
    EXPECT_EQ(sql("c.db", "SELECT 1").message,
              "INTERNAL PLUGIN ERROR: No such database, you must open it first");
    EXPECT_EQ(call("close", {{"path", "c.db"}}).message,
              "INTERNAL PLUGIN ERROR: Specified db was not open");

    // Opening the name again also shows that the close freed it, and the row shows that the data
    // was on disk.
    ASSERT_EQ(open("c.db").status, 1);
    EXPECT_EQ(sql("c.db", "SELECT v FROM t").message, success({{{"v", "kept"}}}, 0));
}

TEST_F(SQLitePluginTest, DeletingAnOpenDatabaseRemovesItAndTheNextOpenStartsEmpty) {
    const fs::path file = home / "Library/del.db";
    ASSERT_EQ(open("del.db", "libs").status, 1);
    ASSERT_EQ(sql("del.db", "CREATE TABLE t (v)").status, 1);

    const Reply deleted = call("delete", {{"path", "del.db"}, {"dblocation", "libs"}});
    EXPECT_EQ(deleted.status, 1);
    EXPECT_EQ(deleted.message, "DB deleted");
    EXPECT_FALSE(fs::exists(file));
    // Linux adds " (deleted)" to the link of a descriptor whose file has been unlinked. Asking for
    // the plain path would count 0 even with a leaked connection, so the suffix is part of the
    // question.
    EXPECT_EQ(openDescriptorsOf(file.string() + " (deleted)"), 0) << "connection left open";
    EXPECT_EQ(sql("del.db", "SELECT 1").message,
              "INTERNAL PLUGIN ERROR: No such database, you must open it first");

    ASSERT_EQ(open("del.db", "libs").message, "Database opened");
    EXPECT_EQ(sql("del.db", "SELECT * FROM t").message, failure(5, "no such table: t"));
    // The new del.db is open and lies in Library. Without a location the delete looks in
    // Documents, finds nothing there and must leave the other file alone.
    EXPECT_EQ(call("delete", {{"path", "del.db"}}).message,
              "The database does not exist on that path")
        << "the default location is docs";
}

TEST_F(SQLitePluginTest, ADamagedFileGivesAClearErrorAndIsLeftAsItIs) {
    // Not a database at all: the probe at open fails and nothing is registered.
    const fs::path garbage = home / "Documents/garbage.db";
    // A page full of one byte has no SQLite header. SQLite reads a file only when it is first
    // used, so it takes a read during open to find this out.
    std::ofstream(garbage, std::ios::binary) << std::string(4096, '\x5A');
    // Kept to show that the failed open did not replace the user's file with a fresh, empty
    // database.
    const std::string garbageBytes = readFile(garbage);
    EXPECT_EQ(open("garbage.db").message, "Unable to open DB with key");
    EXPECT_EQ(readFile(garbage), garbageBytes);
    EXPECT_EQ(sql("garbage.db", "SELECT 1").message,
              "INTERNAL PLUGIN ERROR: No such database, you must open it first");
    EXPECT_EQ(openDescriptorsOf(garbage), 0);

    // A folder where the file should be cannot be opened at all.
    fs::create_directory(home / "Documents/folder.db");
    EXPECT_EQ(open("folder.db").message, "Unable to open DB");

    // A sound schema over a damaged table: open succeeds, reading the table fails.
    const fs::path damaged = home / "Documents/damaged.db";
    openWithTable("damaged.db", "CREATE TABLE t (v)");
    ASSERT_EQ(sql("damaged.db", "INSERT INTO t VALUES (randomblob(100))").status, 1);
    // Closed before the bytes are changed, so that the next connection has to read the page from
    // disk instead of finding a good copy in its cache.
    ASSERT_EQ(call("close", {{"path", "damaged.db"}}).status, 1);
    {
        std::fstream file(damaged, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(4096);  // the table's page, after the schema page
        file << std::string(4096, '\xFF');
    }
    // Taken after the damage was done, as the point is that opening and reading write nothing
    // further.
    const std::string damagedBytes = readFile(damaged);
    EXPECT_EQ(open("damaged.db").message, "Database opened");
    EXPECT_EQ(sql("damaged.db", "SELECT * FROM t").message,
              failure(0, "database disk image is malformed"));
    EXPECT_EQ(readFile(damaged), damagedBytes);
}

// Batches on one connection from many threads: each failing statement must report
// its own message, and each insert its own change count and row id, although
// another thread's statement may run on the connection in between.
TEST_F(SQLitePluginTest, ConcurrentBatchesOnOneDatabaseEachGetTheirOwnOutcomes) {
    openWithTable("shared.db", "CREATE TABLE t (batch, i)");
    constexpr int kBatches = 6;
    // In each batch the loop adds a broken statement after i = 5, 15, 25 and 35. That makes 6 * 40
    // = 240 inserts and 6 * 4 = 24 failures over the whole test.
    constexpr int kInserts = 40;
    std::vector<std::pair<std::string, Json>> calls;
    for (int b = 0; b < kBatches; ++b) {
        Json statements = Json::array();
        for (int i = 0; i < kInserts; ++i) {
            statements.push_back(statement("INSERT INTO t VALUES (?, ?)", {b, i}));
            if (i % 10 == 5) {
                // The batch number is part of the misspelt word, so batch 3 has to be told near
                // "SELEC3". A message picked up from another batch's failure would name a
                // different number.
                statements.push_back(statement("SELEC" + std::to_string(b) + " 1"));
            }
        }
        calls.emplace_back("backgroundExecuteSqlBatch",
                           Json{{"dbargs", {{"dbname", "shared.db"}}}, {"executes", statements}});
    }
    // Sent together in one go, so that the batches have a chance to overlap on the connection.
    const std::vector<Reply> replies = callAll(calls);

    // Row id -> [batch, i] of the row stored under it.
    std::map<std::int64_t, Json> stored;
    const Reply all = sql("shared.db", "SELECT rowid AS id, batch, i FROM t");
    for (const Json& row : all.message["rows"]) {
        stored[row["id"].get<std::int64_t>()] = {row["batch"], row["i"]};
    }
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(kBatches * kInserts));

    std::set<std::int64_t> ids;
    for (int b = 0; b < kBatches; ++b) {
        ASSERT_EQ(replies[b].status, 1);
        // Counts successful inserts only. A batch runs its statements in order, so this count
        // equals the i that the matching statement stored, and failures in between do not shift
        // it.
        int inserted = 0;
        for (const Json& entry : replies[b].message) {
            if (entry["type"] == "error") {
                EXPECT_EQ(entry["error"],
                          failure(5, "near \"SELEC" + std::to_string(b) + "\": syntax error"));
                continue;
            }
            const Json& result = entry["result"];
            EXPECT_EQ(result["rowsAffected"], 1);
            const auto id = result["insertId"].get<std::int64_t>();
            ids.insert(id);
            // The row under that id is the one this statement inserted.
            EXPECT_EQ(stored[id], Json::array({b, inserted}));
            ++inserted;
        }
        EXPECT_EQ(inserted, kInserts);
    }
    // The set drops duplicates, so 240 ids mean that no two inserts were told the same row id.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kBatches * kInserts));
}

TEST_F(SQLitePluginTest, ThePluginClosesEveryConnectionWhenItGoesAway) {
    ASSERT_EQ(open("one.db").status, 1);
    ASSERT_EQ(open("two.db", "libs").status, 1);
    // Both connections are seen as open first, which gives the zeros at the end their meaning.
    EXPECT_EQ(openDescriptorsOf(home / "Documents/one.db"), 1);
    EXPECT_EQ(openDescriptorsOf(home / "Library/two.db"), 1);
    // The background work that answered may still hold the plug-in for a moment.
    std::weak_ptr<SQLitePlugin> gone = plugin;
    host->plugins.clear();
    plugin.reset();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gone.expired(); }));
    EXPECT_EQ(openDescriptorsOf(home / "Documents/one.db"), 0);
    EXPECT_EQ(openDescriptorsOf(home / "Library/two.db"), 0);
}

// The library is Debian's build. Where it differs from the build the plug-in was
// made for, the difference must be one the plug-in does not depend on.
TEST_F(SQLitePluginTest, TheLibraryDiffersOnlyInOptionsThePluginDoesNotRelyOn) {
    const std::set<std::string> tolerated = {"OMIT_LOAD_EXTENSION not set",
                                             "OMIT_SHARED_CACHE not set",
                                             "OMIT_PROGRESS_CALLBACK not set"};
    // Each difference is also recorded in the test report, so a tolerated one can still be looked
    // up there. TEMP_STORE is matched by its prefix, which lets any value of it pass.
    for (const auto& difference : SQLitePlugin::compileOptionDifferences()) {
        RecordProperty("difference", difference);
        EXPECT_TRUE(tolerated.count(difference) || difference.starts_with("TEMP_STORE="))
            << difference;
    }
    // Full-text search and R-trees are optional parts of SQLite. Creating such tables and running
    // a MATCH shows directly that this library has them, beyond the list of options.
    openWithTable("fts.db", "CREATE VIRTUAL TABLE f3 USING fts3(x)");
    EXPECT_EQ(sql("fts.db", "CREATE VIRTUAL TABLE f4 USING fts4(x)").status, 1);
    EXPECT_EQ(sql("fts.db", "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)").status, 1);
    EXPECT_EQ(sql("fts.db", "INSERT INTO f4 VALUES ('hello world')").status, 1);
    EXPECT_EQ(sql("fts.db", "SELECT x FROM f4 WHERE f4 MATCH 'world'").message,
              success({{{"x", "hello world"}}}, 0));
}

// ATTACH and VACUUM INTO used to create or read database files anywhere the user can
// write. Only temporary databases and files inside the plug-in's locations are allowed,
// decided on the resolved path, whatever the spelling.
TEST_F(SQLitePluginTest, AttachAndVacuumIntoReachOnlyTheLocationsFolders) {
    const test::ScratchFolder outside;
    // A link with a harmless spelling inside Documents that leads outside. A check of the text
    // alone would let it pass, which is why the path has to be resolved first.
    fs::create_directory_symlink(outside.path(), home / "Documents/link");
    const std::string docs = (home / "Documents").string();
    const std::string out = outside.path().string();
    const std::string outName = outside.path().filename().string();
    openWithTable("main.db", "CREATE TABLE t (v)");
    ASSERT_EQ(sql("main.db", "INSERT INTO t VALUES (1)").status, 1);

    // Refusals go beyond foreign folders. File URIs fail even for a path in Documents, and so do
    // names ending in -wal or -journal, which SQLite uses for its own companion files. In the
    // joined and bound cases the file name is not a plain literal in the statement. The dotted
    // case stays allowed because it resolves to a file directly in Documents.
    const struct {
        std::string sql;
        Json params;
        bool allowed;
    } cases[] = {
        {"ATTACH '' AS temporary", nullptr, true},
        {"ATTACH ':memory:' AS memory", nullptr, true},
        {"ATTACH '" + docs + "/other.db' AS other", nullptr, true},
        {"ATTACH '" + (home / "Library/LocalDatabase/nosync.db").string() + "' AS nosync", nullptr,
         true},
        {"ATTACH '" + docs + "/./dotted.db' AS dotted", nullptr, true},
        {"VACUUM INTO '" + docs + "/copy.db'", nullptr, true},
        {"ATTACH '" + out + "/plain.db' AS plain", nullptr, false},
        {"ATTACH '" + docs + "/../../" + outName + "/dots.db' AS dots", nullptr, false},
        {"ATTACH '" + docs + "/link/linked.db' AS linked", nullptr, false},
        {"ATTACH 'file:" + out + "/uri.db' AS uri", nullptr, false},
        {"ATTACH 'file:" + docs + "/uri.db?mode=memory' AS uri", nullptr, false},
        {"ATTACH '" + out + "/' || 'joined.db' AS joined", nullptr, false},
        {"ATTACH ? AS bound", Json::array({out + "/bound.db"}), false},
        {"ATTACH 'relative.db' AS relative", nullptr, false},
        {"ATTACH '" + docs + "/main.db-wal' AS wal", nullptr, false},
        {"ATTACH '" + docs + "/main.db-journal' AS journal", nullptr, false},
        {"VACUUM INTO '" + out + "/vacuumed.db'", nullptr, false},
        {"VACUUM INTO '" + docs + "/link/vacuumed.db'", nullptr, false},
    };
    for (const auto& c : cases) {
        const Reply reply = sql("main.db", c.sql, c.params);
        if (c.allowed) {
            EXPECT_EQ(reply.status, 1) << c.sql << " " << reply.message;
        } else {
            EXPECT_EQ(reply.status, 9) << c.sql;
            // SQLite words the refusal of VACUUM INTO's own attachment differently.
            const bool vacuum = c.sql.starts_with("VACUUM");
            EXPECT_EQ(reply.message, failure(0, vacuum ? "authorization denied" : "not authorized"))
                << c.sql;
        }
    }
    // The allowed statements must really have made their files, which shows that the rule does not
    // refuse too much.
    EXPECT_TRUE(fs::is_regular_file(home / "Documents/other.db"));
    EXPECT_TRUE(fs::is_regular_file(home / "Documents/copy.db"));
    // A relative name would be resolved against the working directory of the process, so that is
    // where to look.
    EXPECT_FALSE(fs::exists("relative.db"));
    EXPECT_TRUE(fs::is_empty(outside.path())) << "a file was made outside the sandbox";
    // Writing through the schema name shows that the attachment lasts beyond the statement that
    // made it.
    EXPECT_EQ(sql("main.db", "CREATE TABLE other.x (v)").status, 1) << "other is attached";
    EXPECT_EQ(sql("main.db", "SELECT count(*) AS n FROM t").message, success({{{"n", 1}}}, 0));
}

// Deleting a database in WAL mode used to unlink only the main file while the
// connection stayed open: the WAL with the latest data and the shared-memory file
// stayed behind, and a new database of that name could take them up.
TEST_F(SQLitePluginTest, DeletingAWalDatabaseClosesItAndRemovesItsCompanionFiles) {
    const fs::path file = home / "Documents/wal.db";
    openWithTable("wal.db", "CREATE TABLE t (v)");
    EXPECT_EQ(sql("wal.db", "PRAGMA journal_mode=WAL").message,
              success({{{"journal_mode", "wal"}}}, 0));
    ASSERT_EQ(sql("wal.db", "INSERT INTO t VALUES ('secret')").status, 1);
    // Conditions for the test: without these two files on disk the checks after the delete would
    // pass for no reason.
    ASSERT_TRUE(fs::exists(file.string() + "-wal"));
    ASSERT_TRUE(fs::exists(file.string() + "-shm"));
    // A database in WAL mode keeps no rollback journal, so this companion has to be put there by
    // hand to see that the delete removes it too.
    std::ofstream(file.string() + "-journal") << "left by a crash";

    const Reply deleted = call("delete", {{"path", "wal.db"}});
    EXPECT_EQ(deleted.status, 1);
    EXPECT_EQ(deleted.message, "DB deleted");
    // The empty suffix stands for the main file. A descriptor still open on a companion would be
    // just as much a leftover as the file itself.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(fs::exists(file.string() + suffix)) << suffix;
        EXPECT_EQ(openDescriptorsOf(file.string() + suffix + " (deleted)"), 0) << suffix;
    }
    ASSERT_EQ(open("wal.db").message, "Database opened");
    EXPECT_EQ(sql("wal.db", "SELECT * FROM t").message, failure(5, "no such table: t"));
}

TEST_F(SQLitePluginTest, DeleteAndOpenRefuseWhatIsNotADatabaseFile) {
    const fs::path docs = home / "Documents";
    // The folder has the name of a database and something inside, so a recursive removal would
    // show as lost content below.
    fs::create_directories(docs / "folder.db" / "inside");
    for (const char* name : {"x.db-wal", "x.db-shm", "x.db-journal"}) {
        std::ofstream(docs / name) << "companion";
    }
    // These endings are refused before the file is looked for: x.db-wal belongs to x.db, and
    // treating it as a database of its own would damage the one it goes with.
    const std::string noPath = "INTERNAL PLUGIN ERROR: delete with no valid database path found";
    const struct {
        const char* action;
        Json argument;
        std::string reply;
    } cases[] = {
        {"delete", {{"path", "folder.db"}}, "The database does not exist on that path"},
        {"delete", {{"path", "x.db-wal"}}, noPath},
        {"delete", {{"path", "x.db-shm"}}, noPath},
        {"delete", {{"path", "x.db-journal"}}, noPath},
        {"open", {{"name", "x.db-wal"}}, "INTERNAL PLUGIN ERROR: open with database name missing"},
        {"open",
         {{"name", "x.db-journal"}},
         "INTERNAL PLUGIN ERROR: open with database name missing"},
    };
    for (const auto& c : cases) {
        const Reply reply = call(c.action, c.argument);
        EXPECT_EQ(reply.status, 9) << c.action << " " << c.argument;
        EXPECT_EQ(reply.message, c.reply) << c.action << " " << c.argument;
    }
    EXPECT_TRUE(fs::is_directory(docs / "folder.db" / "inside"));
    for (const char* name : {"x.db-wal", "x.db-shm", "x.db-journal"}) {
        // Compares contents and not just existence, as an open could have left the file in place
        // and still written to it.
        EXPECT_EQ(readFile(docs / name), "companion") << name;
    }
}

// An "open" running between a delete's close and its removal of the file would register
// a connection to a file that is gone the moment after. Whichever of the two runs first,
// the name must be open exactly when its file is there.
TEST_F(SQLitePluginTest, OpenAndDeleteOfOneNameRacingLeaveAConsistentState) {
    // In this test replies are sent from two threads at once, and recording them changes shared
    // state, so the mutex lets one in at a time.
    struct Delegate : test::RecordingCommandDelegate {
        std::mutex mutex;
        void sendPluginResult(const VLRPluginResult& result, std::string_view id) override {
            std::lock_guard lock(mutex);
            RecordingCommandDelegate::sendPluginResult(result, id);
        }
    };
    const auto delegate = std::make_shared<Delegate>();
    plugin->setCommandDelegate(delegate);
    const fs::path file = home / "Documents/race.db";
    for (int round = 0; round < 30; ++round) {
        // Append mode creates the file if it is gone and leaves its bytes alone if it is there.
        // Either way the delete of this round finds something to remove. SQLite takes an empty
        // file as an empty database.
        std::ofstream(file, std::ios::app).flush();
        // Calls the plug-in directly instead of through the queue and the main loop, so that the
        // two actions can really overlap.
        std::thread deleting([&] {
            plugin->performAction(
                "deleteNow", VLRInvokedUrlCommand(Json::array({{{"path", "race.db"}}}), "delete",
                                                  "SQLitePlugin", "deleteNow"));
        });
        plugin->performAction("openNow", VLRInvokedUrlCommand(Json::array({{{"name", "race.db"}}}),
                                                              "open", "SQLitePlugin", "openNow"));
        // The replies below are read without the mutex, so the other thread has to be finished
        // first.
        deleting.join();
        ASSERT_EQ(delegate->replies.at("delete").message(), "DB deleted") << round;
        ASSERT_EQ(delegate->replies.at("open").message(), "Database opened") << round;
        const Json select = {{"dbname", "race.db"}};
        const bool open = plugin->executeSqlWithDict(statement("SELECT 1"), select).status() ==
                          VLRCommandStatus::OK;
        // If the delete ran first, the open made a new file, and both sides are true. If the open
        // ran first, the delete closed the connection and removed the file, and both are false. A
        // mix means that the two actions interleaved.
        EXPECT_EQ(open, fs::exists(file)) << round;
        EXPECT_EQ(openDescriptorsOf(file.string() + " (deleted)"), 0) << round;
        // A connection left open would make the next round's open fail as a second one. When the
        // delete came last there is nothing to close.
        if (open) {
            plugin->performAction(
                "closeNow", VLRInvokedUrlCommand(Json::array({{{"path", "race.db"}}}), "close",
                                                 "SQLitePlugin", "closeNow"));
        }
    }
    // The fixture's host expects replies at its own delegate, so the local one is taken out again
    // before the test ends.
    plugin->setCommandDelegate(host->delegate);
}

// A removal that failed used to be answered "DB deleted".
TEST_F(SQLitePluginTest, ADeleteThatLeavesDataBehindAnswersAnError) {
    const fs::path file = home / "Documents/stuck.db";
    openWithTable("stuck.db", "CREATE TABLE t (v)");
    // A folder with content cannot be unlinked like the journal file it stands for.
    fs::create_directories(file.string() + "-journal/content");

    log.clear();
    const Reply reply = call("delete", {{"path", "stuck.db"}});
    EXPECT_EQ(reply.status, 9);
    EXPECT_EQ(reply.message, "Unable to delete DB");
    // Compares the beginning only; what follows the path is left open. The path names the
    // companion file and not the database, so the log tells which file is in the way.
    EXPECT_TRUE(log.containsPrefix("Cannot delete database " + file.string() + "-journal"));
    // The connection is closed although the delete failed, so the page has to open the name again
    // before using it.
    EXPECT_EQ(sql("stuck.db", "SELECT 1").message,
              "INTERNAL PLUGIN ERROR: No such database, you must open it first");
}

// One infinite REAL used to make the whole batch reply unencodable, so statements that
// had already committed were reported only as a JSON error.
TEST_F(SQLitePluginTest, NonFiniteRealsAreAnsweredAsNull) {
    openWithTable("inf.db", "CREATE TABLE r (v REAL)");
    // The literal 1e999 is larger than a double can hold and becomes infinity, for which JSON has
    // no number. SQLite itself turns the result of infinity times 0 into NULL.
    const Json results =
        batch("inf.db", Json::array({statement("INSERT INTO r VALUES (1e999), (-1e999), (0.5)"),
                                     statement("SELECT v FROM r ORDER BY rowid"),
                                     statement("SELECT 1e999 AS inf, -1e999 AS ninf, 0.25 AS q"),
                                     statement("SELECT 1e999 * 0 AS nan")}));
    ASSERT_EQ(results.size(), 4u) << results;
    EXPECT_EQ(results[0]["result"], success(Json::array(), 3, 3));
    // Only the infinite values are replaced. The row stays complete, keys included, and 0.5 comes
    // through unchanged.
    EXPECT_EQ(results[1]["result"],
              success(Json::array({{{"v", nullptr}}, {{"v", nullptr}}, {{"v", 0.5}}}), 0));
    EXPECT_EQ(results[2]["result"],
              success(Json::array({{{"inf", nullptr}, {"ninf", nullptr}, {"q", 0.25}}}), 0));
    EXPECT_EQ(results[3]["result"], success(Json::array({{{"nan", nullptr}}}), 0));
}

// Replies are written as text without a tree of values; the text must be the very one a
// tree would give, down to key order and number form, so pages see no difference.
TEST_F(SQLitePluginTest, BatchRepliesAreTheTextOfTheSameValuesWrittenAsATree) {
    openWithTable("text.db", "CREATE TABLE t (a, b)");
    // Picks values whose text is easily got wrong: 100.0 has to keep its fraction, -0.0 its sign,
    // and 9007199254740993 is 2^53 + 1, which a double cannot hold. The name dup comes three
    // times; its two unreadable blobs are left out, so 'kept' stays. NOTHING is an SQLite keyword,
    // hence a syntax error and not a missing column.
    const Json statements = Json::array({
        statement("INSERT INTO t VALUES (?, ?)", Json::array({"quote \" back \\ tab \t", 0.1})),
        statement("SELECT 100.0 AS z, -0.0 AS m, 1e300 AS big, 5e-324 AS tiny, "
                  "9007199254740993 AS i, 'nl\n\x01\x1f\x7f' AS c, 'é😀' AS u, "
                  "x'FF' AS dup, 'kept' AS dup, x'FF' AS dup, 'x' AS \"na\"\"me\", * FROM t"),
        statement("SELECT nothing FROM t"),
        statement("SELECT 1 WHERE 0"),
    });
    const Json expected = Json::array({
        {{"type", "success"}, {"result", success(Json::array(), 1, 1)}},
        {{"type", "success"},
         {"result", success(Json::array({{{"z", 100.0},
                                          {"m", -0.0},
                                          {"big", 1e300},
                                          {"tiny", 5e-324},
                                          {"i", 9007199254740993LL},
                                          {"c", "nl\n\x01\x1f\x7f"},
                                          {"u", "é😀"},
                                          {"dup", "kept"},
                                          {"na\"me", "x"},
                                          {"a", "quote \" back \\ tab \t"},
                                          {"b", 0.1}}}),
                            0)}},
        {{"type", "error"},
         {"error", failure(5, "near \"nothing\": syntax error")},
         {"result", failure(5, "near \"nothing\": syntax error")}},
        {{"type", "success"}, {"result", success(Json::array(), 0)}},
    });
    const Reply reply = call("backgroundExecuteSqlBatch",
                             {{"dbargs", {{"dbname", "text.db"}}}, {"executes", statements}});
    // Compares the text and not the parsed values, because two texts that differ in key order or
    // number form would parse as equal.
    EXPECT_EQ(reply.text, expected.dump());
    EXPECT_EQ(sql("text.db", "SELECT a FROM t").text,
              success(Json::array({{{"a", "quote \" back \\ tab \t"}}}), 0).dump());
}

// A batch of thousands of values is read from the page's text as it goes; it must read
// as its tree of values would: the last of a name given twice, escapes decoded, arrays
// and objects bound as their JSON text with sorted names, statements of other shapes
// refused one by one.
TEST_F(SQLitePluginTest, ALargeBatchReadFromItsTextReadsAsItsValuesWould) {
    openWithTable("large.db", "CREATE TABLE unused (v)");
    std::string executes =
        R"({"sql":"SELECT ? AS v","params":[1],"params":[2]},)"
        R"({"sql":1,"sql":"SELECT 'last' AS v"},)"
        R"({"sql":"SELECT \u0027esc\u0027 AS v, ? AS w","params":["a\"b\u00e9"]},)"
        R"({"params":[{"b":1,"a":[true,null]},[]],"sql":"SELECT ?1 AS v, ?2 AS w"},)"
        R"([1,2],)"
        R"({"sql":"SELECT ?1 AS a, ?2 AS b, ?3 AS c","params":[18446744073709551615,-1.5e3,false]})";
    // Adds enough harmless statements to make the arguments large. The assertion on the reader
    // below confirms that they are kept as text.
    constexpr int kFillers = 1000;
    for (int i = 0; i < kFillers; ++i) {
        executes += R"(,{"sql":"SELECT 1 AS one"})";
    }
    // The argument names "dbargs" twice, and the second has to win: elsewhere.db is not open, so
    // using the first would turn each entry into an error. The database also comes after the
    // statements, so it is not known yet when they are first met in the text.
    const std::string entry =
        R"(["SQLbig","SQLitePlugin","backgroundExecuteSqlBatch",[{"executes":[)" + executes +
        R"(],"dbargs":{"dbname":"elsewhere.db"},"dbargs":{"dbname":"large.db"}}]])";
    // What this test is about: the arguments stay text.
    const auto read = VLRCommandEntryReader::readEntry(std::string_view(entry));
    // If the reader turned the arguments into values, the test would still pass but check the
    // other way of reading, so it stops here.
    ASSERT_TRUE(read.command && read.command->argumentsText());

    // The hand-written text goes to the queue as it is. Built as a Json value it would have lost
    // the names given twice before the plug-in saw them.
    host->queue->enqueueCommandBatch("[" + entry + "]");
    host->queue->executePending();
    Reply reply;
    ASSERT_TRUE(RunLoop::runUntil([&] { return (reply = find("SQLbig")).status >= 0; },
                                  std::chrono::seconds(60)));
    ASSERT_EQ(reply.status, 1) << reply.text.substr(0, 300);
    const Json noSql = "INTERNAL PLUGIN ERROR: You must specify a sql query to execute";
    const auto ok = [&](Json row) {
        return Json{{"type", "success"}, {"result", success(Json::array({std::move(row)}), 0)}};
    };
    // One entry for each of the six special statements, in their order. With "params" given twice
    // the value is 2, the object is bound with its keys sorted, and the entry [1,2], which is no
    // object, is refused without stopping the ones after it.
    const Json expected[] = {
        ok({{"v", 2}}),
        ok({{"v", "last"}}),
        ok({{"v", "esc"}, {"w", "a\"b\xC3\xA9"}}),
        ok({{"v", R"({"a":[true,null],"b":1})"}, {"w", "[]"}}),
        {{"type", "error"}, {"error", noSql}, {"result", noSql}},
        ok({{"a", 18446744073709551615.0}, {"b", -1500.0}, {"c", 0.0}}),
    };
    // Six special statements and 1000 fillers make 1006 outcomes; one skipped or doubled while
    // reading would show here.
    ASSERT_EQ(reply.message.size(), std::size(expected) + kFillers);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(reply.message[i], expected[i]) << i;
    }
    // The last filler has to be answered as well, which shows that the text was read through to
    // its end.
    EXPECT_EQ(reply.message.back(), ok({{"one", 1}}));
}

}  // namespace
}  // namespace vellora
