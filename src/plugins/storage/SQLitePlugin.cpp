#include "plugins/storage/SQLitePlugin.h"

#include <sqlite3.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/foundation/BackupExclusion.h"
#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Utf8.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {

namespace fs = std::filesystem;
using platform::Log;

namespace {

constexpr std::string_view kDefaultLocation = "docs";

// The member as text, or nothing when it is missing or not a string.
const std::string* stringMember(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

const Json& member(const Json& object, const char* key) {
    static const Json none;
    if (!object.is_object()) {
        return none;
    }
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// Argument 0, the request object; an empty object when there is none. Read in place:
// a batch's statements are not copied.
const Json& optionsOf(const VLRInvokedUrlCommand& command) {
    static const Json empty = Json::object();
    const Json& arguments = command.arguments();
    return arguments.is_array() && !arguments.empty() && arguments[0].is_object() ? arguments[0]
                                                                                  : empty;
}

// A missing location is the default one; a location that is not text names none.
std::optional<std::string_view> locationOf(const Json& options) {
    const Json& location = member(options, "dblocation");
    if (location.is_null()) {
        return kDefaultLocation;
    }
    if (!location.is_string()) {
        return std::nullopt;
    }
    return std::string_view(location.get_ref<const std::string&>());
}

// Holds the connection's own (recursive) mutex. A failing call leaves its code and
// message in the connection, where a statement of another thread would overwrite
// them; holding the mutex for the whole statement keeps them, and makes the change
// count taken before and after the statement belong to this statement alone.
class ConnectionLock {
  public:
    explicit ConnectionLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) {
        sqlite3_mutex_enter(mutex_);
    }
    ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

  private:
    sqlite3_mutex* mutex_;
};

// The bytes with their length (no scan for a terminating zero), copied by SQLite.
int bindText(sqlite3_stmt* statement, int index, std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        // Longer than SQLite takes: its own "too big" failure.
        return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
}

VLRPluginResult errorResult(const std::string& message) {
    return VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::Error, message);
}

// The files SQLite keeps beside a database while it is open or after a crash.
constexpr std::string_view kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

bool isCompanionName(std::string_view name) {
    for (const auto suffix : kCompanionSuffixes) {
        if (name.ends_with(suffix)) {
            return true;
        }
    }
    return false;
}

// The path with every symbolic link and "." or ".." resolved, as far as it exists.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) {
        return {};
    }
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) {
        return false;
    }
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// What a connection keeps for its whole life, owned by the function that closes it.
struct ConnectionState {
    // Resolved folders of the plug-in's locations: the only places ATTACH may reach.
    std::vector<fs::path> attachable;
    std::mutex mutex;
    std::condition_variable closedChanged;
    bool closed = false;

    void waitUntilClosed() {
        std::unique_lock lock(mutex);
        closedChanged.wait(lock, [this] { return closed; });
    }
};

struct CloseConnection {
    std::shared_ptr<ConnectionState> state;
    void operator()(sqlite3* handle) const {
        sqlite3_close(handle);
        {
            std::lock_guard lock(state->mutex);
            state->closed = true;
        }
        state->closedChanged.notify_all();
    }
};

// ATTACH (and VACUUM INTO, which attaches its target) may open a temporary or in-memory
// database, or a file inside the plug-in's locations; never a file elsewhere. A target
// SQLite cannot name at preparation (an expression, a bound parameter) and a URI, whose
// options could point anywhere, are refused too.
int authorize(void* data, int action, const char* name, const char*, const char*, const char*) {
    if (action != SQLITE_ATTACH) {
        return SQLITE_OK;
    }
    if (name == nullptr) {
        return SQLITE_DENY;
    }
    const std::string_view target(name);
    if (target.empty() || target == ":memory:") {
        return SQLITE_OK;
    }
    if (target.size() >= 5 && strncasecmp(name, "file:", 5) == 0) {
        return SQLITE_DENY;
    }
    const fs::path path = resolved(fs::path(target));
    if (isCompanionName(path.filename().string())) {
        return SQLITE_DENY;
    }
    const auto& state = *static_cast<const ConnectionState*>(data);
    for (const auto& folder : state.attachable) {
        if (isInside(path, folder)) {
            return SQLITE_OK;
        }
    }
    return SQLITE_DENY;
}

}  // namespace

SQLitePlugin::SQLitePlugin() = default;

SQLitePlugin::~SQLitePlugin() {
    openDBs.removeAllObjects();
}

const VLRActionTable& SQLitePlugin::actionTable() const {
    static const auto table = VLRActionTable::of<SQLitePlugin>({
        {"echoStringValue", &SQLitePlugin::echoStringValue},
        {"open", &SQLitePlugin::open},
        {"close", &SQLitePlugin::close},
        {"delete", &SQLitePlugin::delete_},
        {"backgroundExecuteSqlBatch", &SQLitePlugin::backgroundExecuteSqlBatch},
        {"executeSql", &SQLitePlugin::executeSql},
        {"openNow", &SQLitePlugin::openNow},
        {"closeNow", &SQLitePlugin::closeNow},
        {"deleteNow", &SQLitePlugin::deleteNow},
        {"executeSqlBatchNow", &SQLitePlugin::executeSqlBatchNow},
    });
    return table;
}

void SQLitePlugin::pluginInitialize() {
    const auto& sandbox = platform::Sandbox::current();
    appDBPaths.clear();
    appDBPaths.emplace("docs", sandbox.documents());
    appDBPaths.emplace("libs", sandbox.library());

    const fs::path nosync = sandbox.library() / "LocalDatabase";
    std::error_code error;
    if (!fs::is_directory(nosync, error)) {
        // Only the folder itself: a missing Library is a fault of the sandbox.
        if (!fs::create_directory(nosync, error) || error) {
            Log::format(
                "INTERNAL PLUGIN ERROR: could not create no cloud sync directory at path: {}",
                nosync.string());
            return;
        }
    }
    std::string markError;
    if (!platform::BackupExclusion::setExcluded(nosync, true, &markError)) {
        Log::format(
            "INTERNAL PLUGIN ERROR: error setting nobackup flag in LocalDatabase directory: {}",
            markError);
        return;
    }
    appDBPaths.emplace("nosync", nosync);
}

std::optional<fs::path> SQLitePlugin::getDBPath(std::string_view dbFile,
                                                std::string_view atLocation) const {
    // The name is a file name inside the location; a name that would reach another
    // folder ("../x", "a/b", an absolute path) or a shorter file (a zero byte) names none.
    if (dbFile.empty() || dbFile == "." || dbFile == ".." ||
        dbFile.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return std::nullopt;
    }
    // A journal or WAL file opened or deleted as a database of its own would damage the
    // database it belongs to.
    if (isCompanionName(dbFile)) {
        return std::nullopt;
    }
    const auto it = appDBPaths.find(atLocation);
    if (it == appDBPaths.end()) {
        return std::nullopt;
    }
    return it->second / dbFile;
}

void SQLitePlugin::replyError(const VLRInvokedUrlCommand& command, const std::string& message) {
    reply(command, errorResult(message));
}

void SQLitePlugin::runNowInBackground(const VLRInvokedUrlCommand& command, Now now) {
    auto delegate = commandDelegate();
    if (!delegate) {
        return;
    }
    // The work keeps the plug-in, and so its connections, alive until it is done.
    auto self = std::static_pointer_cast<SQLitePlugin>(shared_from_this());
    delegate->runInBackground([self, command, now] { ((*self).*now)(command); });
}

void SQLitePlugin::echoStringValue(const VLRInvokedUrlCommand& command) {
    const Json& options = optionsOf(command);
    reply(command, VLRPluginResult(VLRCommandStatus::OK, member(options, "value")));
}

void SQLitePlugin::open(const VLRInvokedUrlCommand& command) {
    auto delegate = commandDelegate();
    if (!delegate) {
        return;
    }
    auto self = std::static_pointer_cast<SQLitePlugin>(shared_from_this());
    delegate->runInBackground(
        [self, command, page = page_.load()] { self->openForPage(command, page); });
}

void SQLitePlugin::onReset() {
    // Closed outside the locks; a batch still running on a connection keeps it until done.
    std::vector<Connection> closing;
    {
        std::lock_guard lock(openLock_);
        ++page_;
        openDBs.performLockedWithDictionary([&](auto& dictionary) {
            for (auto& [name, connection] : dictionary) {
                closing.push_back(std::move(connection));
            }
            dictionary.clear();
        });
    }
    if (!closing.empty()) {
        Log::format("SQLitePlugin: the page was replaced; its {} open database(s) are closed",
                    closing.size());
    }
}

void SQLitePlugin::close(const VLRInvokedUrlCommand& command) {
    runNowInBackground(command, &SQLitePlugin::closeNow);
}

void SQLitePlugin::delete_(const VLRInvokedUrlCommand& command) {
    runNowInBackground(command, &SQLitePlugin::deleteNow);
}

void SQLitePlugin::backgroundExecuteSqlBatch(const VLRInvokedUrlCommand& command) {
    runNowInBackground(command, &SQLitePlugin::executeSqlBatchNow);
}

void SQLitePlugin::openNow(const VLRInvokedUrlCommand& command) {
    openForPage(command, page_.load());
}

void SQLitePlugin::openForPage(const VLRInvokedUrlCommand& command, std::uint64_t page) {
    const Json& options = optionsOf(command);
    const std::string* dbname = stringMember(options, "name");
    const auto location = locationOf(options);
    const auto dbPath = dbname && location ? getDBPath(*dbname, *location) : std::nullopt;

    if (sqlite3_threadsafe() == 0) {
        Log::write("INTERNAL PLUGIN ERROR: sqlite3_threadsafe() returns false value");
        replyError(command, "INTERNAL PLUGIN ERROR: sqlite3_threadsafe() returns false value");
        return;
    }
    if (!dbPath) {
        Log::write("INTERNAL PLUGIN ERROR (NOT EXPECTED): open with database name missing");
        replyError(command, "INTERNAL PLUGIN ERROR: open with database name missing");
        return;
    }

    std::lock_guard lock(openLock_);
    if (page != page_.load()) {
        // Asked for by a page that is gone: its answer has no one to reach.
        return;
    }
    if (openDBs.objectForKey(*dbname)) {
        Log::format(
            "INTERNAL PLUGIN ERROR: database already open for db name: {} (db file name: {})",
            dbPath->string(), *dbname);
        replyError(command, "INTERNAL PLUGIN ERROR: database already open");
        return;
    }

    auto state = std::make_shared<ConnectionState>();
    for (const auto& [name, folder] : appDBPaths) {
        state->attachable.push_back(resolved(folder));
    }
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open(dbPath->c_str(), &handle);
    // From here the handle is closed with its last holder, also when opening failed.
    Connection db(handle, CloseConnection{state});
    if (opened != SQLITE_OK) {
        db.reset();  // closed before the answer: the file is free when script hears of it
        replyError(command, "Unable to open DB");
        return;
    }
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr));
    sqlite3_set_authorizer(handle, authorize, state.get());
    // The first read of the file: a file that is not a database fails here.
    if (sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        db.reset();
        replyError(command, "Unable to open DB with key");
        return;
    }
    openDBs.setObject(std::move(db), *dbname);
    reply(command, VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK,
                                                                    "Database opened"));
}

void SQLitePlugin::closeNow(const VLRInvokedUrlCommand& command) {
    const Json& options = optionsOf(command);
    const std::string* dbname = stringMember(options, "path");
    if (!dbname) {
        replyError(command, "INTERNAL PLUGIN ERROR: You must specify database path");
        return;
    }
    // Taken out in one step, so of two closes of one name only one finds it open.
    Connection closing;
    openDBs.performLockedWithDictionary([&](auto& dictionary) {
        if (const auto it = dictionary.find(*dbname); it != dictionary.end()) {
            closing = std::move(it->second);
            dictionary.erase(it);
        }
    });
    if (!closing) {
        replyError(command, "INTERNAL PLUGIN ERROR: Specified db was not open");
        return;
    }
    // Letting go closes the connection (now, or when a batch still running on it finishes).
    closing.reset();
    reply(command,
          VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK, "DB closed"));
}

void SQLitePlugin::deleteNow(const VLRInvokedUrlCommand& command) {
    const Json& options = optionsOf(command);
    const std::string* dbname = stringMember(options, "path");
    if (!dbname) {
        replyError(command, "INTERNAL PLUGIN ERROR: You must specify database path");
        return;
    }
    const auto location = locationOf(options);
    const auto dbPath = location ? getDBPath(*dbname, *location) : std::nullopt;
    if (!dbPath) {
        Log::write(
            "INTERNAL PLUGIN ERROR (NOT EXPECTED): delete with no valid database path found");
        replyError(command, "INTERNAL PLUGIN ERROR: delete with no valid database path found");
        return;
    }
    // Held throughout, so that no "open" registers a connection to a file being removed.
    std::lock_guard lock(openLock_);
    std::error_code error;
    const auto type = fs::status(*dbPath, error).type();
    if (type == fs::file_type::not_found || type == fs::file_type::none ||
        type == fs::file_type::directory) {
        replyError(command, "The database does not exist on that path");
        return;
    }
    // Closed before removal: a connection left open would keep writing to an unlinked
    // file and leave its WAL, holding the latest data, behind.
    Connection closing;
    openDBs.performLockedWithDictionary([&](auto& dictionary) {
        if (const auto it = dictionary.find(*dbname); it != dictionary.end()) {
            closing = std::move(it->second);
            dictionary.erase(it);
        }
    });
    if (closing) {
        const auto* closer = std::get_deleter<CloseConnection>(closing);
        const auto state = closer != nullptr ? closer->state : nullptr;
        closing.reset();
        if (state) {
            state->waitUntilClosed();  // a batch still running on it finishes first
        }
    }
    bool removed = true;
    if (::unlink(dbPath->c_str()) != 0 && errno != ENOENT) {
        Log::format("Cannot delete database {}: {}", dbPath->string(), std::strerror(errno));
        removed = false;
    }
    // A companion left behind would hold data, or be taken up by the next database of
    // the same name.
    for (const auto suffix : kCompanionSuffixes) {
        const std::string companion = dbPath->string() + std::string(suffix);
        if (::unlink(companion.c_str()) != 0 && errno != ENOENT) {
            Log::format("Cannot delete database {}: {}", companion, std::strerror(errno));
            removed = false;
        }
    }
    if (!removed) {
        replyError(command, "Unable to delete DB");
        return;
    }
    reply(command,
          VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::OK, "DB deleted"));
}

// The prepared statements of one batch, by SQL text. They keep their connection open
// until they are finalized: a close that comes meanwhile completes after the batch.
class SQLitePlugin::StatementCache {
  public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() {
        for (const auto& [text, statement] : statements_) {
            sqlite3_finalize(statement);
        }
    }

    // A statement ready to bind (reset, bindings cleared) or nothing if this text is
    // not kept here for this connection.
    sqlite3_stmt* find(const Connection& connection, std::string_view sql) const {
        if (connection != connection_) {
            return nullptr;
        }
        const auto it = statements_.find(sql);
        return it == statements_.end() ? nullptr : it->second;
    }

    // Takes over a statement just prepared; false (the caller finalizes it) when the
    // cache is full or belongs to another connection.
    bool keep(const Connection& connection, std::string_view sql, sqlite3_stmt* statement) {
        if (!connection_) {
            connection_ = connection;
        }
        if (connection != connection_ || statements_.size() >= kMaxStatements) {
            return false;
        }
        return statements_.emplace(sql, statement).second;
    }

    // After use: ready for the next run of the same text.
    static void giveBack(sqlite3_stmt* statement) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

  private:
    static constexpr std::size_t kMaxStatements = 64;
    Connection connection_;
    // By views of the batch's texts, which outlive the cache.
    std::unordered_map<std::string_view, sqlite3_stmt*> statements_;
};

void SQLitePlugin::executeSqlBatchNow(const VLRInvokedUrlCommand& command) {
    // Read from the page's text as it goes when the command came as text.
    const std::string* text = command.argumentsText();
    const SqlBatch batch =
        text ? SqlBatch::fromArgumentsText(*text) : SqlBatch::fromArguments(command.arguments());

    // The reply is written as JSON text straight away: a SELECT of many rows would
    // otherwise become a tree of values first and text after. Keys come in the order the
    // page has always seen them in (sorted).
    std::string results = "[";
    if (batch.hasStatements()) {
        // One look-up for the batch: its statements all name the same database.
        std::string missing;
        const Connection connection = connectionFor(batch.dbname(), missing);
        StatementCache statements;
        std::string failure;
        for (const SqlBatch::Statement& statement : batch.statements()) {
            if (results.size() > 1) {
                results += ',';
            }
            failure = missing;
            const std::size_t entry = results.size();
            results += R"({"result":)";
            if (connection &&
                executeStatement(batch, statement, connection, results, failure, &statements)) {
                results += R"(,"type":"success"})";
            } else {
                results.resize(entry);
                results += R"({"error":)";
                results += failure;
                results += R"(,"result":)";
                results += failure;
                results += R"(,"type":"error"})";
            }
        }
    }
    results += ']';
    reply(command, VLRPluginResult::resultWithStatusMessageAsJSONText(VLRCommandStatus::OK,
                                                                      std::move(results)));
}

void SQLitePlugin::executeSql(const VLRInvokedUrlCommand& command) {
    const Json& options = optionsOf(command);
    reply(command, executeSqlWithDict(member(options, "ex"), member(options, "dbargs")));
}

VLRPluginResult SQLitePlugin::executeSqlWithDict(const Json& dict, const Json& dbargs) {
    std::string message;
    std::string failure;
    const std::string* dbname = stringMember(dbargs, "dbname");
    const Connection connection =
        connectionFor(dbname ? std::optional<std::string>(*dbname) : std::nullopt, failure);
    const SqlBatch statement = SqlBatch::fromStatement(dict);
    if (connection &&
        executeStatement(statement, statement.statements().front(), connection, message, failure)) {
        return VLRPluginResult::resultWithStatusMessageAsJSONText(VLRCommandStatus::OK,
                                                                  std::move(message));
    }
    return VLRPluginResult::resultWithStatusMessageAsJSONText(VLRCommandStatus::Error,
                                                              std::move(failure));
}

namespace {

// Where a row's fields go: each distinct column name once, in sorted order, with the
// columns of that name; of several, the last one holding a value wins.
struct RowLayout {
    struct Field {
        std::string key;  // the name as JSON text, with its colon
        std::vector<int> columns;
    };
    std::vector<Field> fields;
    int columnCount = -1;

    void readFrom(sqlite3_stmt* statement) {
        columnCount = sqlite3_column_count(statement);
        std::map<std::string, std::vector<int>> byName;
        for (int i = 0; i < columnCount; ++i) {
            const char* name = sqlite3_column_name(statement, i);
            std::string text = name != nullptr ? name : "";
            // A name JSON cannot carry leaves its column out, as a value it cannot carry does.
            if (platform::isValidUtf8(text)) {
                byName[std::move(text)].push_back(i);
            }
        }
        fields.clear();
        for (auto& [name, columns] : byName) {
            Field field;
            platform::JsonSerialization::appendString(name, field.key);
            field.key += ':';
            field.columns = std::move(columns);
            fields.push_back(std::move(field));
        }
    }
};

// Writes the column's value as JSON text; false, writing nothing, for a text that is not
// UTF-8 (its field is left out).
bool appendColumnValue(sqlite3_stmt* statement, int column, std::string& out) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            platform::JsonSerialization::appendNumber(
                static_cast<std::int64_t>(sqlite3_column_int64(statement, column)), out);
            return true;
        case SQLITE_FLOAT: {
            // JSON has no infinities or NaN: they are given as null.
            const double value = sqlite3_column_double(statement, column);
            if (std::isfinite(value)) {
                platform::JsonSerialization::appendNumber(value, out);
            } else {
                out += "null";
            }
            return true;
        }
        case SQLITE_NULL:
            out += "null";
            return true;
        default: {  // text and blob alike, as UTF-8 text
            const unsigned char* text = sqlite3_column_text(statement, column);
            const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            const std::string_view view(reinterpret_cast<const char*>(text), length);
            if (text == nullptr || !platform::isValidUtf8(view)) {
                return false;
            }
            platform::JsonSerialization::appendString(view, out);
            return true;
        }
    }
}

void appendRow(sqlite3_stmt* statement, const RowLayout& layout, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& field : layout.fields) {
        const std::size_t before = out.size();
        if (!first) {
            out += ',';
        }
        out += field.key;
        const std::size_t valueAt = out.size();
        bool written = false;
        for (auto column = field.columns.rbegin(); column != field.columns.rend() && !written;
             ++column) {
            written = appendColumnValue(statement, *column, out);
            if (!written) {
                out.resize(valueAt);
            }
        }
        if (written) {
            first = false;
        } else {
            out.resize(before);
        }
    }
    out += '}';
}

// Whether SQL text holds a statement, not only blanks, semicolons and comments.
bool hasAnotherStatement(sqlite3* db, std::string_view rest) {
    if (rest.find_first_not_of(" \t\r\n\f\v;") == std::string_view::npos) {
        return false;
    }
    if (rest.size() > static_cast<std::size_t>(INT_MAX)) {
        return true;
    }
    sqlite3_stmt* next = nullptr;
    const int result =
        sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    sqlite3_finalize(next);
    // Text that does not even prepare is more than nothing.
    return result != SQLITE_OK || next != nullptr;
}

// The start of the text, trimmed, short enough for a message.
std::string statementStart(std::string_view text) {
    constexpr std::size_t limit = 80;
    const auto first = text.find_first_not_of(" \t\r\n\f\v;");
    text = first == std::string_view::npos ? std::string_view() : text.substr(first);
    const auto last = text.find_last_not_of(" \t\r\n\f\v;");
    text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
    if (text.size() <= limit) {
        return std::string(text);
    }
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a UTF-8 sequence
    }
    return std::string(text.substr(0, cut)) + "\u2026";
}

// The failure as JSON text; a message that is not UTF-8 has its bad bytes replaced.
void appendFailure(const Json& failure, std::string& out) {
    out += failure.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

SQLitePlugin::Connection SQLitePlugin::connectionFor(const std::optional<std::string>& dbname,
                                                     std::string& failure) {
    if (!dbname) {
        appendFailure("INTERNAL PLUGIN ERROR: You must specify database path", failure);
        return nullptr;
    }
    auto connection = openDBs.objectForKey(*dbname);
    if (!connection) {
        appendFailure("INTERNAL PLUGIN ERROR: No such database, you must open it first", failure);
        return nullptr;
    }
    return *connection;
}

bool SQLitePlugin::executeStatement(const SqlBatch& batch, const SqlBatch::Statement& entry,
                                    const Connection& connection, std::string& out,
                                    std::string& failure, StatementCache* statements) {
    const std::optional<std::string_view>& sql = entry.sql;
    if (!sql) {
        appendFailure("INTERNAL PLUGIN ERROR: You must specify a sql query to execute", failure);
        return false;
    }
    sqlite3* db = connection.get();
    ConnectionLock lock(db);

    if (sql->size() > static_cast<std::size_t>(INT_MAX)) {
        appendFailure(Json{{"code", mapSQLiteErrorCode(SQLITE_TOOBIG)},
                           {"message", "the SQL text is longer than SQLite reads"}},
                      failure);
        return false;
    }
    const int changesBefore = sqlite3_total_changes(db);
    sqlite3_stmt* statement = nullptr;
    const int sqlLength = static_cast<int>(sql->size());
    int result = SQLITE_OK;
    bool cached = false;
    if (statements) {
        statement = statements->find(connection, *sql);
        cached = statement != nullptr;
    }
    if (!cached) {
        const char* tail = nullptr;
        result = sqlite3_prepare_v2(db, sql->data(), sqlLength, &statement, &tail);
        if (result == SQLITE_OK && statement != nullptr && tail != nullptr) {
            // One text runs one statement: the rest is neither run nor dropped unnoticed.
            const std::size_t used = static_cast<std::size_t>(tail - sql->data());
            const std::string_view rest =
                std::string_view(*sql).substr(std::min(used, sql->size()));
            if (hasAnotherStatement(db, rest)) {
                sqlite3_finalize(statement);
                appendFailure(Json{{"code", mapSQLiteErrorCode(SQLITE_ERROR)},
                                   {"message", "only one statement runs per text; not run: " +
                                                   statementStart(rest)}},
                              failure);
                return false;
            }
        }
        // Only a text found to be one statement is kept, so a kept one needs no check.
        cached = result == SQLITE_OK && statement != nullptr && statements &&
                 statements->keep(connection, *sql, statement);
    }
    // Kept statements are reset for the next run; the others are done with.
    const auto release = [cached](sqlite3_stmt* done) {
        if (cached) {
            StatementCache::giveBack(done);
        } else {
            sqlite3_finalize(done);
        }
    };

    if (result == SQLITE_OK && statement != nullptr) {
        int index = 1;
        for (const SqlBatch::Param& param : batch.paramsOf(entry)) {
            result = bindStatement(statement, param, index++);
            if (result != SQLITE_OK) {
                break;
            }
        }
    }

    const std::size_t start = out.size();
    out += R"({"rows":[)";
    if (result == SQLITE_OK && statement != nullptr) {
        RowLayout layout;
        bool firstRow = true;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            if (layout.columnCount != sqlite3_column_count(statement)) {
                layout.readFrom(statement);
            }
            if (!firstRow) {
                out += ',';
            }
            firstRow = false;
            appendRow(statement, layout, out);
        }
    } else if (result == SQLITE_OK) {
        result = SQLITE_DONE;  // empty text or only a comment: nothing to run
    }

    if (result != SQLITE_DONE) {
        out.resize(start);
        appendFailure(captureSQLiteErrorFromDb(db), failure);
        release(statement);
        return false;
    }

    const int rowsAffected = sqlite3_total_changes(db) - changesBefore;
    out += R"(],"rowsAffected":)";
    platform::JsonSerialization::appendNumber(static_cast<std::int64_t>(rowsAffected), out);
    out += '}';
    if (rowsAffected > 0) {
        if (const sqlite3_int64 insertId = sqlite3_last_insert_rowid(db); insertId != 0) {
            // First in key order; a statement that changed rows seldom returns many.
            std::array<char, 40> key{};
            constexpr std::string_view name = R"("insertId":)";
            std::copy(name.begin(), name.end(), key.begin());
            char* end = std::to_chars(key.data() + name.size(), key.data() + key.size() - 1,
                                      static_cast<std::int64_t>(insertId))
                            .ptr;
            *end++ = ',';
            out.insert(start + 1, key.data(), static_cast<std::size_t>(end - key.data()));
        }
    }
    release(statement);
    return true;
}

int SQLitePlugin::bindStatement(sqlite3_stmt* statement, const SqlBatch::Param& arg, int atIndex) {
    using Kind = SqlBatch::Param::Kind;
    switch (arg.kind) {
        case Kind::Null:
            return sqlite3_bind_null(statement, atIndex);
        case Kind::Integer:
            return sqlite3_bind_int64(statement, atIndex, arg.integer);
        case Kind::Unsigned:
            // Beyond the 64-bit signed range the stored form is no longer an integer SQLite has.
            if (arg.unsignedInteger <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return sqlite3_bind_int64(statement, atIndex,
                                          static_cast<sqlite3_int64>(arg.unsignedInteger));
            }
            return sqlite3_bind_double(statement, atIndex,
                                       static_cast<double>(arg.unsignedInteger));
        case Kind::Boolean:
            return sqlite3_bind_double(statement, atIndex, arg.boolean ? 1.0 : 0.0);
        case Kind::Double:
            return sqlite3_bind_double(statement, atIndex, arg.number);
        case Kind::Text:
            // Strings, and arrays and objects as their JSON text.
            return bindText(statement, atIndex, arg.text);
    }
    return SQLITE_MISUSE;
}

Json SQLitePlugin::captureSQLiteErrorFromDb(sqlite3* db) {
    Json failure = Json::object();
    failure["code"] = mapSQLiteErrorCode(sqlite3_errcode(db));
    failure["message"] = std::string(sqlite3_errmsg(db));
    return failure;
}

int SQLitePlugin::mapSQLiteErrorCode(int code) {
    switch (code & 0xFF) {  // the primary code, also when given an extended one
        case SQLITE_ERROR:
            return 5;  // syntax error
        case SQLITE_CONSTRAINT:
            return 6;  // constraint error
        case SQLITE_FULL:
            return 4;  // quota error
        default:
            return 0;  // unknown error
    }
}

std::vector<std::string> SQLitePlugin::compileOptionDifferences() {
    std::vector<std::string> differences;
    if (sqlite3_threadsafe() != 1) {
        differences.push_back("not serialized: THREADSAFE=" + std::to_string(sqlite3_threadsafe()));
    }
    for (const char* wanted : {"ENABLE_FTS3", "ENABLE_FTS4", "ENABLE_RTREE"}) {
        if (sqlite3_compileoption_used(wanted) == 0) {
            differences.push_back(std::string(wanted) + " missing");
        }
    }
    for (const char* wanted :
         {"OMIT_LOAD_EXTENSION", "OMIT_SHARED_CACHE", "OMIT_PROGRESS_CALLBACK"}) {
        if (sqlite3_compileoption_used(wanted) == 0) {
            differences.push_back(std::string(wanted) + " not set");
        }
    }
    // In memory by default is 2; 3 is in memory always.
    if (sqlite3_compileoption_used("TEMP_STORE=2") == 0 &&
        sqlite3_compileoption_used("TEMP_STORE=3") == 0) {
        std::string actual = "TEMP_STORE=1";
        for (int i = 0; const char* option = sqlite3_compileoption_get(i); ++i) {
            if (std::string_view(option).starts_with("TEMP_STORE=")) {
                actual = option;
            }
        }
        differences.push_back(actual + " (temporary storage not in memory by default)");
    }
    return differences;
}

}  // namespace vellora
