/*
 * Checks that storage writes survive a SIGKILL, by playing both the parent and the child from one
 * test binary. The parent test starts the child through runChildUntilKilled, which passes the home
 * folder and round in the environment and reads acknowledgement lines from a pipe. The child
 * drives the two storage plugins and reports on that pipe, so the parent knows which writes were
 * confirmed. After the child has been reaped, the parent opens the same key-value store and
 * database itself and looks for those writes. The home folder is kept across the rounds, so later
 * children start on what earlier kills left behind.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RecordingCommandDelegate.h"
#include "ScratchFolder.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "plugins/storage/NativeStorage.h"
#include "plugins/storage/SQLitePlugin.h"
#include "shell/VLRInvokedUrlCommand.h"

extern char** environ;

namespace vellora {
namespace {

namespace fs = std::filesystem;

// The test runs this binary again as a child that writes until it is killed; these
// select the child's part and tell it where to write and report.
constexpr const char* kHomeVariable = "VELLORA_STORAGE_CRASH_HOME";
constexpr const char* kRoundVariable = "VELLORA_STORAGE_CRASH_ROUND";
// Both sides rely on this number: the parent duplicates the pipe's write end onto it, and the
// child writes to it without being told.
constexpr int kAcknowledgementFd = 100;
// Each write index gives one put and one insert, so a full round yields up to 80 acknowledgements.
constexpr int kWritesPerRound = 40;
constexpr const char* kSuite = "crash";
constexpr const char* kDatabase = "crash.db";

// The round is part of the key because the rounds share one store: write 5 of round 2 is "r2.5",
// so a value left by round 1 cannot satisfy its check.
std::string keyOf(int round, int i) {
    return fmt::format("r{}.{}", round, i);
}

// The child: one key-value put and one SQL insert at a time, each acknowledged on the
// pipe only once its reply said OK; then it waits to be killed.
class StorageCrashChild : public ::testing::Test {
  public:
    void TestBody() override {
        // Neither getenv result is checked here, because the test is registered only when both
        // variables are set.
        const int round = std::atoi(std::getenv(kRoundVariable));
        platform::Sandbox::setCurrent(std::getenv(kHomeVariable));
        auto delegate = std::make_shared<test::RecordingCommandDelegate>();
        auto storage = std::make_shared<NativeStorage>();
        auto sqlite = std::make_shared<SQLitePlugin>();
        storage->setCommandDelegate(delegate);
        sqlite->setCommandDelegate(delegate);
        sqlite->pluginInitialize();

        int sequence = 0;
        // A fresh id per call keeps an earlier reply from being taken for this one. The reply is
        // looked up as soon as performAction returns, so a command with no reply recorded by then
        // counts as not OK.
        const auto ok = [&](VLRPlugin& plugin, const std::string& action, const Json& args) {
            const std::string id = std::to_string(sequence++);
            plugin.performAction(action, VLRInvokedUrlCommand(args, id, "", action));
            const auto reply = delegate->replies.find(id);
            return reply != delegate->replies.end() &&
                   reply->second.status() == VLRCommandStatus::OK;
        };
        const auto acknowledge = [](const std::string& line) {
            const std::string text = line + "\n";
            // A failed assertion here leaves only the lambda, not the test body.
            ASSERT_EQ(::write(kAcknowledgementFd, text.data(), text.size()),
                      static_cast<ssize_t>(text.size()));
        };
        const Json dbargs = {{"dbname", kDatabase}};
        // If one of these setup steps fails, the body returns and the child exits by itself, which
        // the parent reports because the child did not die from SIGKILL.
        ASSERT_TRUE(ok(*storage, "initWithSuiteName", Json::array({kSuite})));
        ASSERT_TRUE(ok(*sqlite, "openNow", Json::array({{{"name", kDatabase}}})));
        ASSERT_TRUE(
            ok(*sqlite, "executeSql",
               Json::array({{{"dbargs", dbargs},
                             {"ex", {{"sql", "CREATE TABLE IF NOT EXISTS t (round, i)"}}}}})));
        for (int i = 0; i < kWritesPerRound; ++i) {
            // A write that is refused is left unacknowledged and the loop goes on, so the parent
            // never expects to find it.
            if (ok(*storage, "putInt", Json::array({keyOf(round, i), i}))) {
                acknowledge("kv " + std::to_string(i));
            }
            const Json insert = {{"sql", "INSERT INTO t VALUES (?, ?)"},
                                 {"params", Json::array({round, i})}};
            if (ok(*sqlite, "executeSql", Json::array({{{"dbargs", dbargs}, {"ex", insert}}}))) {
                acknowledge("sql " + std::to_string(i));
            }
        }
        acknowledge("done");
        // pause returns after a handled signal, so the loop keeps the child alive until SIGKILL
        // ends it.
        for (;;) {
            ::pause();
        }
    }
};

// Registered only in the child, so that ordinary runs never see it.
const bool childRegistered = [] {
    // This runs during static initialization, so the test is already registered when main starts
    // the test run.
    if (std::getenv(kHomeVariable) == nullptr || std::getenv(kRoundVariable) == nullptr) {
        return false;
    }
    ::testing::RegisterTest("StorageCrashChild", "WritesAndAcknowledgesUntilKilled", nullptr,
                            nullptr, __FILE__, __LINE__,
                            []() -> StorageCrashChild* { return new StorageCrashChild; });
    return true;
}();

// Both sets hold write indices of a single round; the caller adds the round number when it looks
// them up.
struct Acknowledged {
    std::set<int> values;
    std::set<int> rows;
};

// Runs one child, kills it with SIGKILL after `killAfter` acknowledgements, and returns
// every acknowledgement it wrote before it died.
Acknowledged runChildUntilKilled(const fs::path& home, int round, int killAfter) {
    Acknowledged acknowledged;
    int fds[2];
    // Close-on-exec keeps both original pipe ends out of the child. The duplicate made by dup2
    // does not carry the flag, so it is the child's one way to write.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return acknowledged;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kAcknowledgementFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    environment.push_back(std::string(kHomeVariable) + "=" + home.string());
    environment.push_back(std::string(kRoundVariable) + "=" + std::to_string(round));
    // The pointers are taken only after the last push_back, since growing the vector can move the
    // strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    // The link resolves to the running test binary, whatever path or working directory it was
    // started from.
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=StorageCrashChild.*";
    char* argv[] = {program.data(), filter.data(), nullptr};

    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    // The parent must close its own write end, otherwise read would never report end of file after
    // the child's death.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        ADD_FAILURE() << "cannot start the child: " << spawned;
        return acknowledged;
    }

    int count = 0;
    bool killed = false;
    std::string pending;
    for (;;) {
        pollfd readable{fds[0], POLLIN, 0};
        // Two minutes of silence counts as a hang; the loop ends and the child is killed below.
        if (::poll(&readable, 1, 120000) <= 0) {
            ADD_FAILURE() << "the child stopped answering";
            break;
        }
        char buffer[512];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;  // the child is gone and everything it wrote has been read
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        // A read may end in the middle of a line, so the rest stays in pending. With "kv 3\nsq"
        // only "kv 3" is handled, and "l 3\n" from the next read completes "sql 3".
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.starts_with("kv ")) {
                acknowledged.values.insert(std::stoi(line.substr(3)));
            } else if (line.starts_with("sql ")) {
                acknowledged.rows.insert(std::stoi(line.substr(4)));
            }
            // Reading continues after the kill, because lines already in the pipe are confirmed
            // writes too. "done" triggers the kill when too few writes were acknowledged to reach
            // killAfter, so the child is not left waiting.
            if (!killed && (++count >= killAfter || line == "done")) {
                ::kill(child, SIGKILL);
                killed = true;
            }
        }
    }
    // Reached after a timeout, or when the child exited early. The child has not been reaped yet,
    // so its pid cannot belong to another process.
    if (!killed) {
        ::kill(child, SIGKILL);
    }
    ::close(fds[0]);
    // Waiting here also ensures that the child is gone before the caller opens its files.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended on its own, status " << status;
    return acknowledged;
}

// Any failure to open or query yields an empty set, so the caller reports the acknowledged rows as
// missing. SQLite rolls back a journal left by the killed writer when the database is first read.
std::set<std::pair<int, int>> rowsIn(const fs::path& file) {
    std::set<std::pair<int, int>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT round, i FROM t", -1, &select, nullptr) == SQLITE_OK) {
            while (sqlite3_step(select) == SQLITE_ROW) {
                rows.emplace(sqlite3_column_int(select, 0), sqlite3_column_int(select, 1));
            }
        }
        sqlite3_finalize(select);
    }
    // The handle is closed even when opening failed, as SQLite may allocate one in that case too.
    sqlite3_close(db);
    return rows;
}

// A child process stores key-value values and SQL rows one by one and reports each
// acknowledged reply; it is killed at a random point, several times over. Whatever was
// acknowledged must be there afterwards, and no temporary file of the store may stay.
TEST(StorageCrash, EveryAcknowledgedValueAndRowSurvivesAKill) {
    const test::ScratchFolder folder;
    const fs::path home = folder / "home";
    platform::Sandbox sandbox(home);
    const auto seed = std::random_device{}();
    // The seed reproduces the acknowledgement counts to kill at, but not the exact instant at
    // which the signal lands.
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    // Both bounds are included, so the kill comes after 1 to 80 acknowledgements. With 5, the
    // child has confirmed at least puts 0 to 2 and inserts 0 and 1, if no write was refused.
    std::uniform_int_distribution<int> killPoint(1, 2 * kWritesPerRound);

    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        const int killAfter = killPoint(random);
        const Acknowledged acknowledged = runChildUntilKilled(home, round, killAfter);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " +
                     std::to_string(killAfter) + " acknowledgements, seed " + std::to_string(seed));
        // At least, not exactly: the child can confirm more writes between reaching the count and
        // dying.
        EXPECT_GE(acknowledged.values.size() + acknowledged.rows.size(),
                  static_cast<std::size_t>(killAfter));

        // Opening the store is what a restarted application does first.
        const platform::UserDefaults store(sandbox.preferences(), kSuite);
        // The scan comes after the store is opened, so it judges what remains once opening has had
        // its chance to tidy up.
        for (const auto& entry : fs::directory_iterator(sandbox.preferences())) {
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
        }
        for (const int i : acknowledged.values) {
            EXPECT_EQ(store.objectForKey(keyOf(round, i)), i) << keyOf(round, i);
        }
        const auto rows = rowsIn(sandbox.documents() / kDatabase);
        for (const int i : acknowledged.rows) {
            EXPECT_TRUE(rows.contains({round, i})) << "row " << round << "." << i;
        }
    }
}

}  // namespace
}  // namespace vellora
