#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Json.h"
#include "plugins/storage/CustomKBWDXThreadSafeMutableDictionary.h"
#include "plugins/storage/SqlBatch.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRPluginResult.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vellora {

// SQL databases for the page: SQLite files in the sandbox's "docs", "libs" and
// "nosync" locations, opened by file name, with batches of statements and bound
// parameters. Each statement answers with its rows, rowsAffected and insertId, or
// with a Web SQL error code and SQLite's message.
class SQLitePlugin : public VLRPlugin {
  public:
    // An open connection. It is closed (sqlite3_close) when the last holder lets go:
    // a batch running on another thread keeps it alive past "close" or "delete".
    using Connection = std::shared_ptr<sqlite3>;

    SQLitePlugin();
    // Closes every connection still open.
    ~SQLitePlugin() override;

    // Fills the locations; creates "nosync" and marks it excluded from backup.
    void pluginInitialize() override;
    // The page is being replaced: its databases are closed, so the next page opens them
    // afresh; an open the old page sent that has not finished yet is not kept.
    void onReset() override;

    // Script actions. "open", "close", "delete" and "backgroundExecuteSqlBatch" run
    // their "…Now" operation on the shared background queue.
    void echoStringValue(const VLRInvokedUrlCommand& command);
    void open(const VLRInvokedUrlCommand& command);
    void close(const VLRInvokedUrlCommand& command);
    void delete_(const VLRInvokedUrlCommand& command);  // action "delete" (a C++ keyword)
    void backgroundExecuteSqlBatch(const VLRInvokedUrlCommand& command);
    void executeSql(const VLRInvokedUrlCommand& command);

    // The same work on the calling thread.
    void openNow(const VLRInvokedUrlCommand& command);
    void closeNow(const VLRInvokedUrlCommand& command);
    void deleteNow(const VLRInvokedUrlCommand& command);
    void executeSqlBatchNow(const VLRInvokedUrlCommand& command);

    // One statement ({"sql", "params"}) on the database named in dbargs ({"dbname"}).
    VLRPluginResult executeSqlWithDict(const Json& dict, const Json& dbargs);
    // Binds one parameter at a position (from 1); SQLite's result code.
    static int bindStatement(sqlite3_stmt* statement, const SqlBatch::Param& arg, int atIndex);
    // {"code": mapped code, "message": the connection's error message}.
    static Json captureSQLiteErrorFromDb(sqlite3* db);
    // SQLite's primary result code to a Web SQL error code.
    static int mapSQLiteErrorCode(int code);
    // The file of a database name in a location; nothing for an unknown location, a
    // name that is not a plain file name, or the name of a journal or WAL file.
    std::optional<std::filesystem::path> getDBPath(std::string_view dbFile,
                                                   std::string_view atLocation) const;

    // Compile options of the loaded SQLite that differ from what the plug-in was
    // designed for (temporary storage in memory; loadable extensions, shared cache and
    // the progress callback left out; thread-safe; FTS3, FTS4 and R-tree built in),
    // one description each, read from the library at run time.
    static std::vector<std::string> compileOptionDifferences();

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    using Now = void (SQLitePlugin::*)(const VLRInvokedUrlCommand&);

    class StatementCache;
    // One statement: true with the success message appended to `out` as JSON text, or
    // false with the failure message appended to `failure` (and `out` as it was). A batch
    // passes its cache, so each distinct text is prepared once per batch.
    bool executeStatement(const SqlBatch& batch, const SqlBatch::Statement& statement,
                          const Connection& connection, std::string& out, std::string& failure,
                          StatementCache* statements = nullptr);
    // The open connection the database arguments name, or nothing with the failure
    // message appended to `failure`.
    Connection connectionFor(const std::optional<std::string>& dbname, std::string& failure);
    void runNowInBackground(const VLRInvokedUrlCommand& command, Now now);
    // "openNow" for the page of that number; a later page gets nothing it opened.
    void openForPage(const VLRInvokedUrlCommand& command, std::uint64_t page);
    void replyError(const VLRInvokedUrlCommand& command, const std::string& message);

    // Registry of open databases by name, exactly as script gave it.
    CustomKBWDXThreadSafeMutableDictionary<std::string, Connection> openDBs;
    // Location name -> directory.
    std::map<std::string, std::filesystem::path, std::less<>> appDBPaths;
    // Makes the already-open check, the opening and the registration one step.
    std::mutex openLock_;
    // Counts the pages that replaced the first one; changed under openLock_.
    std::atomic<std::uint64_t> page_{0};
};

}  // namespace vellora
