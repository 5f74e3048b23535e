// Feeds arbitrary JSON as the arguments of an SQL batch from a page: the database
// arguments, the list of statements and each statement's parameters, of any shape and
// kind. The SQL texts themselves are taken from a fixed list (by number, or by the text's
// hash), so every run stays short. Each batch must be answered once, with one outcome
// per statement, as JSON.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "RecordingCommandDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/storage/SQLitePlugin.h"
#include "plugins/storage/SqlBatch.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

using namespace vellora;

namespace {

const char* const kStatements[] = {
    "SELECT ?1 AS a, ?2 AS b, typeof(?3) AS c",
    "INSERT INTO t (v, w) VALUES (?, ?)",
    "SELECT v, w FROM t WHERE v = ? LIMIT 5",
    "UPDATE t SET w = ? WHERE rowid = ?",
    "DELETE FROM t WHERE v = ?",
    "SELECT count(*) AS n, sum(length(w)) AS l FROM t",
    "BEGIN",
    "COMMIT",
    "SELEC broken",
    "",
};
constexpr std::size_t kStatementCount = std::size(kStatements);

struct Database {
    Database() {
        platform::Log::setSink([](std::string_view) {});
        const auto home = std::filesystem::temp_directory_path() /
                          ("vellora-sql-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        platform::Sandbox::setCurrent(home);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
        run("open", Json{{"name", "fuzz.db"}, {"dblocation", "docs"}});
        run("executeSqlBatchNow",
            Json{{"dbargs", {{"dbname", "fuzz.db"}}},
                 {"executes", Json::array({{{"sql", "CREATE TABLE t (v, w)"}}})}});
    }
    const VLRPluginResult& run(const std::string& action, const Json& argument) {
        delegate->replies.clear();
        plugin->performAction(
            action, VLRInvokedUrlCommand(Json::array({argument}), "fuzz", "SQLitePlugin", action));
        if (delegate->replies.size() != 1) {
            std::abort();  // answered exactly once
        }
        return delegate->replies.begin()->second;
    }
    std::shared_ptr<test::RecordingCommandDelegate> delegate =
        std::make_shared<test::RecordingCommandDelegate>();
    std::shared_ptr<SQLitePlugin> plugin = std::make_shared<SQLitePlugin>();
};

// Statement texts from the fixed list; everything else as the page sent it.
void chooseStatements(Json& executes) {
    if (!executes.is_array()) {
        return;
    }
    for (auto& entry : executes) {
        if (!entry.is_object()) {
            continue;
        }
        const auto sql = entry.find("sql");
        if (sql == entry.end()) {
            continue;
        }
        if (sql->is_number_unsigned()) {
            *sql = kStatements[sql->get<std::uint64_t>() % kStatementCount];
        } else if (sql->is_string()) {
            *sql = kStatements[std::hash<std::string>{}(sql->get<std::string>()) % kStatementCount];
        }
    }
}

bool sameParam(const SqlBatch::Param& a, const SqlBatch::Param& b) {
    using Kind = SqlBatch::Param::Kind;
    if (a.kind != b.kind) {
        return false;
    }
    switch (a.kind) {
        case Kind::Null:
            return true;
        case Kind::Integer:
            return a.integer == b.integer;
        case Kind::Unsigned:
            return a.unsignedInteger == b.unsignedInteger;
        case Kind::Boolean:
            return a.boolean == b.boolean;
        case Kind::Double:
            return a.number == b.number;
        case Kind::Text:
            return a.text == b.text;
    }
    return false;
}

// The batch read from the page's text is the batch read from the values of that text.
bool sameBatch(const SqlBatch& a, const SqlBatch& b) {
    if (a.dbname() != b.dbname() || a.hasStatements() != b.hasStatements() ||
        a.statements().size() != b.statements().size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.statements().size(); ++i) {
        const auto& x = a.statements()[i];
        const auto& y = b.statements()[i];
        const auto xs = a.paramsOf(x);
        const auto ys = b.paramsOf(y);
        if (x.sql != y.sql || xs.size() != ys.size() ||
            !std::equal(xs.begin(), xs.end(), ys.begin(), sameParam)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Database database;
    Json arguments = Json::parse(data, data + size, nullptr, false);
    if (arguments.is_discarded()) {
        return 0;
    }
    if (arguments.is_object()) {
        if (const auto dbargs = arguments.find("dbargs");
            dbargs != arguments.end() && dbargs->is_object() && dbargs->contains("dbname")) {
            (*dbargs)["dbname"] = "fuzz.db";  // the one database; other names stay missing
        }
        if (const auto executes = arguments.find("executes"); executes != arguments.end()) {
            chooseStatements(*executes);
        }
    }
    const Json all = Json::array({arguments});
    const std::string allText = all.dump();
    if (!sameBatch(SqlBatch::fromArguments(all), SqlBatch::fromArgumentsText(allText))) {
        std::abort();
    }
    const VLRPluginResult& reply = database.run("executeSqlBatchNow", arguments);
    const auto text = reply.argumentsAsJSON();
    if (!text) {
        std::abort();
    }
    const Json outcomes = reply.message();
    const Json* executes =
        arguments.is_object() && arguments.contains("executes") ? &arguments["executes"] : nullptr;
    const std::size_t expected = executes && executes->is_array() ? executes->size() : 0;
    if (!outcomes.is_array() || outcomes.size() != expected) {
        std::abort();  // one outcome per statement
    }
    return 0;
}
