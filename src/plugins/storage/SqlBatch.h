#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Json.h"

namespace vellora {

// A batch of SQL statements as the page sends it, {"dbargs": {"dbname": …}, "executes":
// [{"sql": …, "params": […]}, …]}, read straight from the arguments' JSON text: a batch of
// 10,000 inserts would otherwise become a tree of 100,000 values first. Texts are views
// of the arguments' text where they need no decoding; the batch keeps the rest.
class SqlBatch {
  public:
    struct Param {
        enum class Kind { Null, Integer, Unsigned, Boolean, Double, Text };
        Kind kind = Kind::Null;
        std::int64_t integer = 0;
        std::uint64_t unsignedInteger = 0;
        bool boolean = false;
        double number = 0;
        std::string_view text;  // of Text: a string, or an array or object as JSON text
    };
    struct Statement {
        std::optional<std::string_view> sql;  // absent: not given as text
        std::size_t firstParam = 0;
        std::size_t paramCount = 0;
    };

    // The batch in the first element of an arguments array, from its JSON text (which
    // must outlive the batch). Shapes of other kinds read as the tree of values would:
    // no options, no statements; a statement that is not an object has no SQL.
    static SqlBatch fromArgumentsText(std::string_view text);
    // The same from values (which must outlive the batch).
    static SqlBatch fromArguments(const Json& arguments);
    // One statement given as a value, {"sql": …, "params": […]}.
    static SqlBatch fromStatement(const Json& statement);

    const std::optional<std::string>& dbname() const { return dbname_; }
    // Whether "executes" was an array: a batch without one answers with no results.
    bool hasStatements() const { return executesIsArray_; }
    const std::vector<Statement>& statements() const { return statements_; }
    std::span<const Param> paramsOf(const Statement& statement) const {
        return std::span<const Param>(params_).subspan(statement.firstParam, statement.paramCount);
    }

  private:
    class TextReader;

    void addStatementFrom(const Json& statement);
    std::string_view keep(std::string text);

    std::optional<std::string> dbname_;
    bool executesIsArray_ = false;
    std::vector<Statement> statements_;
    std::vector<Param> params_;
    std::deque<std::string> kept_;  // decoded texts; a deque, so views of them stay valid
};

}  // namespace vellora
