// The SQL plug-in's cost over SQLite itself, each against a raw loop over the same
// library in the same run:
//  - 10,000 parameterised INSERTs in one transaction through executeSqlBatchNow
//    (batch JSON text in, result JSON text out) against one prepared statement
//    bound, stepped and reset 10,000 times. A second raw loop makes the plug-in's
//    own C calls per statement (prepare, bind, step, finalize), which tells the
//    cost of preparing every statement from the cost of the JSON on either side;
//  - a SELECT of 10,000 rows into the JSON result against a raw step loop that
//    reads every column.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "RecordingCommandDelegate.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "plugins/storage/NativeStorage.h"
#include "plugins/storage/SQLitePlugin.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRCommandEntryReader.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace {

using namespace vellora;
namespace fs = std::filesystem;

constexpr int kRows = 10000;

// Takes each result as the bridge would: encoded as script source.
class EncodingDelegate : public test::RecordingCommandDelegate {
  public:
    // Encoding happens inside the plug-in's call, so its cost is part of the measured time. A
    // result without JSON counts as length 0.
    void sendPluginResult(const VLRPluginResult& result, std::string_view) override {
        lastStatus = result.status();
        lastLength = result.argumentsAsJSON().value_or("").size();
    }

    // Each result overwrites these two fields, so a check sees only the latest answer.
    VLRCommandStatus lastStatus = VLRCommandStatus::NoResult;
    std::size_t lastLength = 0;
};

// This and scoreOf give the same values as the SQL that fills the "s" tables: row 7 is 7, "name
// 7", 3.5.
std::string nameOf(int i) {
    return "name " + std::to_string(i);
}
double scoreOf(int i) {
    return i * 0.5;
}

// One plug-in, one raw connection, each on its own file in a temporary sandbox.
struct Fixture {
    // The order matters: the sandbox is set before the plug-in starts, and the delegate is in
    // place before the first action produces a result.
    Fixture() {
        home = fs::temp_directory_path() / ("vellora-storage-bench-" + std::to_string(::getpid()));
        // Process numbers are reused, so a folder left by an earlier run may have this name; its
        // tables would make CREATE TABLE fail.
        fs::remove_all(home);
        platform::Sandbox::setCurrent(home);
        plugin = std::make_shared<SQLitePlugin>();
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
        // The batches below find this database by the same name, given as "dbname".
        run("openNow", {{"name", "plugin.db"}});
        runSql("CREATE TABLE t (id INTEGER, name TEXT, score REAL)");
        runSql("CREATE TABLE s (id INTEGER, name TEXT, score REAL)");

        // SQLite creates a missing file but not a missing folder, so Documents has to exist by
        // this point.
        sqlite3_open((home / "Documents/raw.db").c_str(), &raw);
        sqlite3_exec(raw, "CREATE TABLE t (id INTEGER, name TEXT, score REAL);", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(raw, "CREATE TABLE s (id INTEGER, name TEXT, score REAL);", nullptr, nullptr,
                     nullptr);

        // The same 10,000 rows in both "s" tables for the SELECTs.
        const std::string fill =
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kRows - 1) + ") INSERT INTO s SELECT i, 'name ' || i, i * 0.5 FROM n";
        // The recursion starts at 0 and adds 1 while i is below 9,999, so it yields 0 to 9,999,
        // which is 10,000 rows.
        runSql(fill);
        sqlite3_exec(raw, fill.c_str(), nullptr, nullptr, nullptr);

        // BEGIN and COMMIT travel as ordinary statements of the batch, which makes 10,002 entries
        // in all. Without them each INSERT would be its own transaction.
        Json executes = Json::array({{{"sql", "BEGIN"}}});
        for (int i = 0; i < kRows; ++i) {
            executes.push_back({{"sql", "INSERT INTO t VALUES (?, ?, ?)"},
                                {"params", {i, nameOf(i), scoreOf(i)}}});
        }
        executes.push_back({{"sql", "COMMIT"}});
        // Both batch texts are made once here, so writing the request is not timed, but reading it
        // is.
        insertBatchText = entryText(
            Json::array({{{"dbargs", {{"dbname", "plugin.db"}}}, {"executes", executes}}}));
        selectBatchText =
            entryText(Json::array({{{"dbargs", {{"dbname", "plugin.db"}}},
                                    {"executes", {{{"sql", "SELECT id, name, score FROM s"}}}}}}));
    }
    ~Fixture() {
        // The raw connection is closed and the fixture's hold on the plug-in released before the
        // folder with their database files is deleted.
        sqlite3_close(raw);
        plugin.reset();
        fs::remove_all(home);
    }

    // Sends an action by name with one argument, wrapped in the array a command expects. Setup and
    // clean-up use it, and it does not go through the text reader.
    void run(const char* action, Json argument) {
        plugin->performAction(action, VLRInvokedUrlCommand(Json::array({std::move(argument)}), "cb",
                                                           "SQLitePlugin", action));
    }
    // Runs a single statement as a batch of one. Its result replaces the delegate's lastStatus and
    // lastLength, like that of any other call.
    void runSql(const std::string& sql) {
        run("executeSqlBatchNow",
            {{"dbargs", {{"dbname", "plugin.db"}}}, {"executes", {{{"sql", sql}}}}});
    }
    // The whole road from script text to script text, bar the page: read as the bridge
    // reads a message, then run.
    void runBatchText(const std::string& text) {
        // The reader hands back either a finished command or a parsed value, and the value still
        // has to be made into a command.
        auto entry = VLRCommandEntryReader::readEntry(std::string_view(text));
        // Arguments of many values stay text; others are read into values at once.
        auto command = entry.command
                           ? std::move(entry.command)
                           : VLRInvokedUrlCommand::commandFromJson(std::move(*entry.value));
        plugin->executeSqlBatchNow(*command);
    }
    // The text a page posts for one call.
    static std::string entryText(Json arguments) {
        // The order is callback id, plug-in, action, arguments.
        return Json::array({"cb", "SQLitePlugin", "executeSqlBatchNow", std::move(arguments)})
            .dump();
    }

    fs::path home;
    std::shared_ptr<EncodingDelegate> delegate = std::make_shared<EncodingDelegate>();
    std::shared_ptr<SQLitePlugin> plugin;
    // Owned by the fixture: opened in the constructor and closed in the destructor.
    sqlite3* raw = nullptr;
    std::string insertBatchText;
    std::string selectBatchText;
};

Fixture& fixture() {
    // Built on the first call. The benchmarks call it ahead of their timed loops, so the setup
    // stays out of the figures.
    static Fixture f;
    return f;
}

void Raw_Insert10000InOneTransaction(benchmark::State& state) {
    auto& f = fixture();
    // The names are made beforehand, so that building strings is not charged to SQLite.
    std::vector<std::string> names;
    for (int i = 0; i < kRows; ++i) {
        names.push_back(nameOf(i));
    }
    for (auto _ : state) {
        sqlite3_stmt* insert = nullptr;
        sqlite3_exec(f.raw, "BEGIN", nullptr, nullptr, nullptr);
        // Prepared once for all rows; this is the saving that the second raw loop gives up.
        sqlite3_prepare_v2(f.raw, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kRows; ++i) {
            const auto& name = names[static_cast<std::size_t>(i)];
            sqlite3_bind_int64(insert, 1, i);
            // SQLITE_TRANSIENT has SQLite copy the text at once. Both raw loops bind this way, so
            // the copy costs them the same.
            sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, scoreOf(i));
            if (sqlite3_step(insert) != SQLITE_DONE) {
                state.SkipWithError("raw insert failed");
            }
            // A statement that has been stepped must be reset before it can take new values. Old
            // values survive the reset, but all three are bound again for the next row.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(f.raw, "COMMIT", nullptr, nullptr, nullptr);
        // Emptying the table is not timed, and it lets every iteration insert into an empty table.
        state.PauseTiming();
        sqlite3_exec(f.raw, "DELETE FROM t", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    // Counts rows rather than iterations, so the report shows rows per second.
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The plug-in's C calls for each statement, without any JSON.
void RawPreparedEach_Insert10000InOneTransaction(benchmark::State& state) {
    auto& f = fixture();
    const std::string sql = "INSERT INTO t VALUES (?, ?, ?)";
    std::vector<std::string> names;
    for (int i = 0; i < kRows; ++i) {
        names.push_back(nameOf(i));
    }
    for (auto _ : state) {
        sqlite3_exec(f.raw, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRows; ++i) {
            sqlite3_stmt* insert = nullptr;
            // The counter covers the whole life of the connection, so only its difference tells
            // what this statement did. It has to be read before the step.
            const int before = sqlite3_total_changes(f.raw);
            sqlite3_prepare_v2(f.raw, sql.data(), static_cast<int>(sql.size()), &insert, nullptr);
            const auto& name = names[static_cast<std::size_t>(i)];
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, scoreOf(i));
            // One INSERT must raise the counter by exactly 1. The counter is read again only when
            // the step reported completion.
            if (sqlite3_step(insert) != SQLITE_DONE || sqlite3_total_changes(f.raw) - before != 1) {
                state.SkipWithError("raw insert failed");
            }
            // The row id is not needed here; it is read because the call belongs to the sequence
            // being measured.
            benchmark::DoNotOptimize(sqlite3_last_insert_rowid(f.raw));
            // Every statement is finalized in its own round, since the next round prepares a new
            // one into a fresh pointer.
            sqlite3_finalize(insert);
        }
        sqlite3_exec(f.raw, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_exec(f.raw, "DELETE FROM t", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Plugin_Insert10000InOneTransaction(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // The text holds the whole transaction, so reading the JSON, all the inserts, the commit
        // and encoding the result are timed together.
        f.runBatchText(f.insertBatchText);
        state.PauseTiming();
        // The rows are deleted through the plug-in, on the connection that inserted them, and
        // outside the timed part.
        f.runSql("DELETE FROM t");
        state.ResumeTiming();
    }
    f.runSql("SELECT count(*) FROM t");
    if (f.delegate->lastStatus != VLRCommandStatus::OK || f.delegate->lastLength == 0) {
        state.SkipWithError("the plug-in's batch did not answer");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Raw_Select10000Rows(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(f.raw, "SELECT id, name, score FROM s", -1, &select, nullptr);
        std::int64_t sum = 0;
        std::size_t bytes = 0;
        double scores = 0;
        // All three columns are fetched for every row, and the totals go to DoNotOptimize below so
        // that the reads are kept.
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int64(select, 0);
            const unsigned char* text = sqlite3_column_text(select, 1);
            // Asked after sqlite3_column_text, so it gives the length of the UTF-8 text just
            // fetched. The pointer itself holds only until the next step.
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(select, 1));
            benchmark::DoNotOptimize(text);
            scores += sqlite3_column_double(select, 2);
        }
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(scores);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Plugin_Select10000Rows(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        f.runBatchText(f.selectBatchText);
    }
    // Roughly 40 bytes a row: the rows really came out as JSON.
    if (f.delegate->lastStatus != VLRCommandStatus::OK || f.delegate->lastLength < kRows * 30u) {
        state.SkipWithError("the plug-in's SELECT did not answer with the rows");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// 1,000 putString calls, each answered only once the store is on disk, against
// writing and flushing the same property-list file 1,000 times directly.
constexpr int kPuts = 1000;

void Plugin_PutString1000(benchmark::State& state) {
    const auto home =
        fs::temp_directory_path() / ("vellora-kv-bench-" + std::to_string(::getpid()));
    // This replaces the current sandbox. The benchmark is registered before those that use
    // fixture(), whose constructor then sets its own folder.
    platform::Sandbox::setCurrent(home);
    auto delegate = std::make_shared<EncodingDelegate>();
    auto storage = std::make_shared<NativeStorage>();
    storage->setCommandDelegate(delegate);
    for (auto _ : state) {
        for (int i = 0; i < kPuts; ++i) {
            // The keys repeat after 20, so the store stops growing at 20 entries and later puts
            // replace values. key3 is written 50 times per iteration and ends as "value 983".
            storage->putString(VLRInvokedUrlCommand(
                Json::array({"key" + std::to_string(i % 20), "value " + std::to_string(i)}), "cb",
                "NativeStorage", "putString"));
        }
    }
    if (delegate->lastStatus != VLRCommandStatus::OK) {
        state.SkipWithError("a put failed");
    }
    // Each run leaves nothing behind, so a repeated run starts with an empty folder again.
    fs::remove_all(home);
}

void Raw_WritePreferencesFile1000(benchmark::State& state) {
    const auto folder =
        fs::temp_directory_path() / ("vellora-kv-raw-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Kept across iterations and filled with the same keys and values as the plug-in's puts, so
    // both sides store the same 20 entries.
    Json values = Json::object();
    for (auto _ : state) {
        for (int i = 0; i < kPuts; ++i) {
            values["key" + std::to_string(i % 20)] = "value " + std::to_string(i);
            // The whole file is written for every put, even though only one value changed.
            platform::PropertyList::write(values, folder / "raw.plist",
                                          platform::PropertyList::Format::Binary);
        }
    }
    fs::remove_all(folder);
}

// Benchmarks run in the order they are registered here.
BENCHMARK(Raw_WritePreferencesFile1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Plugin_PutString1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Raw_Insert10000InOneTransaction)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RawPreparedEach_Insert10000InOneTransaction)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Plugin_Insert10000InOneTransaction)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Raw_Select10000Rows)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Plugin_Select10000Rows)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vellora::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout << '\n';
    const std::string goal = " (goal: within 2)";
    // The plug-in's time is divided by that of the raw loop, so 2 means twice as slow.
    reporter.printRatio("INSERT in one transaction (time per 10,000 rows)",
                        "Plugin_Insert10000InOneTransaction", "Raw_Insert10000InOneTransaction",
                        goal);
    reporter.printRatio("INSERT, raw loop preparing each statement (time per 10,000 rows)",
                        "Plugin_Insert10000InOneTransaction",
                        "RawPreparedEach_Insert10000InOneTransaction", goal);
    // The three INSERT ratios fit together. With 10 ms preparing once, 15 ms preparing each and 24
    // ms in the plug-in, the first is 2.4, which is 1.6 for the plug-in's own work times 1.5 for
    // preparing.
    reporter.printRatio("preparing each statement against preparing once, no plug-in",
                        "RawPreparedEach_Insert10000InOneTransaction",
                        "Raw_Insert10000InOneTransaction", "");
    reporter.printRatio("SELECT (time per 10,000 rows)", "Plugin_Select10000Rows",
                        "Raw_Select10000Rows", goal);
    reporter.printRatio("putString through the plug-in against writing the file (time per 1,000)",
                        "Plugin_PutString1000", "Raw_WritePreferencesFile1000",
                        " (goal: within 1.5)");
    benchmark::Shutdown();
    return 0;
}
