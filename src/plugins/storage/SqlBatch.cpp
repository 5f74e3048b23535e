/*
 * Gathers a batch of SQL statements into two flat lists, one of statements and one of parameters,
 * either from JSON text read event by event or from a tree of values. A statement refers to its
 * parameters by first index and count, so a statement's parameters have to be added before the
 * next statement begins. Both routes are meant to end in the same batch, so a change to how one
 * treats an odd shape belongs in the other too. Texts are held as views of the input, or of
 * strings the batch keeps when the text had to be decoded or written anew.
 */
#include "plugins/storage/SqlBatch.h"

#include "platform/foundation/JsonReader.h"
#include "platform/foundation/JsonSerialization.h"

namespace vellora {
namespace {

using platform::JsonSerialization;

// Arrays and objects are bound as their JSON text, written as the tree of values writes
// it (members sorted by name).
std::string containerText(const Json& value) {
    // Compact output with non-ASCII characters left as they are. With the replace handler, invalid
    // UTF-8 becomes a replacement character where the default handler would throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Follows the text one event at a time with a stack of what each open container is.
class SqlBatch::TextReader {
  public:
    TextReader(std::string_view text, SqlBatch& batch) : text_(text), batch_(batch) {}

    // Has to be called before an array or object parameter starts, because start() and end() read
    // the position through this pointer to cut out the parameter's text.
    void watchPosition(const std::size_t* at) { at_ = at; }

    // Values that are not strings pass no text to scalar(), so a number or null given as "sql" or
    // "dbname" leaves that field absent.
    bool null() { return scalar(Param{}, std::nullopt); }
    bool boolean(bool value) {
        Param param;
        param.kind = Param::Kind::Boolean;
        param.boolean = value;
        return scalar(param, std::nullopt);
    }
    bool integer(std::int64_t value) {
        Param param;
        param.kind = Param::Kind::Integer;
        param.integer = value;
        return scalar(param, std::nullopt);
    }
    bool unsignedInteger(std::uint64_t value) {
        Param param;
        param.kind = Param::Kind::Unsigned;
        param.unsignedInteger = value;
        return scalar(param, std::nullopt);
    }
    bool number(double value) {
        Param param;
        param.kind = Param::Kind::Double;
        param.number = value;
        return scalar(param, std::nullopt);
    }
    bool string(std::string_view value) {
        // Made stable before anything stores it, as a decoded string may lie outside the
        // arguments' text.
        const std::string_view stable = stableView(value);
        Param param;
        param.kind = Param::Kind::Text;
        param.text = stable;
        return scalar(param, stable);
    }
    // A name counts only in the container that gives it meaning: "sql" inside an object parameter
    // is ignored. One key_ is enough without a stack, since after a nested container closes, the
    // next member of the outer object brings its own key.
    bool key(std::string_view name) {
        switch (open_.empty() ? Role::Ignored : open_.back()) {
            case Role::Options:
                key_ = name == "dbargs"     ? Key::Dbargs
                       : name == "executes" ? Key::Executes
                                            : Key::Other;
                break;
            case Role::Dbargs:
                key_ = name == "dbname" ? Key::Dbname : Key::Other;
                break;
            case Role::Statement:
                key_ = name == "sql" ? Key::Sql : name == "params" ? Key::Params : Key::Other;
                break;
            default:
                key_ = Key::Other;
                break;
        }
        return true;
    }
    bool startArray() { return start(true); }
    bool startObject() { return start(false); }
    bool endArray() { return end(); }
    bool endObject() { return end(); }

  private:
    // What an open container stands for. Param is an array or object given as a parameter;
    // containers inside it are Ignored, so only its outermost end produces a parameter.
    enum class Role { Arguments, Options, Dbargs, Executes, Statement, Params, Param, Ignored };
    enum class Key { Other, Dbargs, Executes, Dbname, Sql, Params };

    // A view that stays valid: of the text itself, or of a kept copy of a decoded string.
    std::string_view stableView(std::string_view value) {
        const bool inText = value.data() >= text_.data() &&
                            value.data() + value.size() <= text_.data() + text_.size();
        return inText ? value : batch_.keep(std::string(value));
    }

    Statement& current() { return batch_.statements_.back(); }
    void newStatement() {
        batch_.statements_.push_back(Statement{std::nullopt, batch_.params_.size(), 0});
    }
    // Lets a repeated "params" replace the earlier one. The current statement's parameters are the
    // tail of the list: with firstParam 3 and 5 entries, the last 2 are dropped.
    void clearParams() {
        batch_.params_.resize(current().firstParam);
        current().paramCount = 0;
    }
    void clearStatements() {
        batch_.statements_.clear();
        batch_.params_.clear();
    }

    // Places a value that is not a container, according to the innermost open one. With nothing
    // open, the whole text is a single value and the batch stays empty.
    bool scalar(const Param& param, std::optional<std::string_view> text) {
        if (open_.empty()) {
            return true;
        }
        switch (open_.back()) {
            case Role::Arguments:
                ++argument_;
                break;
            case Role::Options:
                if (key_ == Key::Dbargs) {
                    batch_.dbname_.reset();
                } else if (key_ == Key::Executes) {
                    clearStatements();
                    batch_.executesIsArray_ = false;
                }
                break;
            case Role::Dbargs:
                if (key_ == Key::Dbname) {
                    batch_.dbname_ = text ? std::optional<std::string>(*text) : std::nullopt;
                }
                break;
            case Role::Executes:
                // A statement that is not an object still takes its place in the list, without
                // SQL.
                newStatement();
                break;
            case Role::Statement:
                if (key_ == Key::Sql) {
                    current().sql = text;
                } else if (key_ == Key::Params) {
                    clearParams();
                }
                break;
            case Role::Params:
                batch_.params_.push_back(param);
                ++current().paramCount;
                break;
            case Role::Param:
            case Role::Ignored:
                break;
        }
        return true;
    }

    // Decides the role of a container from its parent's. Whatever matches no case stays Ignored,
    // and so does everything below it.
    bool start(bool isArray) {
        Role role = Role::Ignored;
        if (open_.empty()) {
            role = isArray ? Role::Arguments : Role::Ignored;
        } else {
            switch (open_.back()) {
                case Role::Arguments:
                    // Counts the argument whatever its kind, so an object after the first element
                    // is not taken for the options.
                    role = argument_++ == 0 && !isArray ? Role::Options : Role::Ignored;
                    break;
                case Role::Options:
                    if (key_ == Key::Dbargs) {
                        // Cleared before the new object is read: a second "dbargs" without a
                        // "dbname" must not inherit the first one's name.
                        batch_.dbname_.reset();
                        role = isArray ? Role::Ignored : Role::Dbargs;
                    } else if (key_ == Key::Executes) {
                        clearStatements();
                        batch_.executesIsArray_ = isArray;
                        role = isArray ? Role::Executes : Role::Ignored;
                    }
                    break;
                case Role::Dbargs:
                    if (key_ == Key::Dbname) {
                        batch_.dbname_.reset();
                    }
                    break;
                case Role::Executes:
                    newStatement();
                    role = isArray ? Role::Ignored : Role::Statement;
                    break;
                case Role::Statement:
                    if (key_ == Key::Sql) {
                        current().sql.reset();
                    } else if (key_ == Key::Params) {
                        clearParams();
                        role = isArray ? Role::Params : Role::Ignored;
                    }
                    break;
                case Role::Params:
                    role = Role::Param;
                    // The position is already past the opening bracket. For [1,2,3] at offset 40
                    // it is 41, so the start is 40; at the end it is 47, and end() cuts out 7
                    // characters.
                    paramStart_ = *at_ - 1;
                    break;
                case Role::Param:
                case Role::Ignored:
                    break;
            }
        }
        open_.push_back(role);
        return true;
    }

    // Relies on one end event for each start; the stack is not checked for being empty.
    bool end() {
        const Role closed = open_.back();
        open_.pop_back();
        if (closed == Role::Param) {
            // Read again on its own, to be written as the tree of values writes it.
            const auto value =
                JsonSerialization::read(text_.substr(paramStart_, *at_ - paramStart_),
                                        JsonSerialization::ReadStyle::ContainerOnly);
            // Stays Null if the reading fails, yet is still added, so later parameters keep their
            // positions.
            Param param;
            if (value.value) {
                param.kind = Param::Kind::Text;
                param.text = batch_.keep(containerText(*value.value));
            }
            batch_.params_.push_back(param);
            ++current().paramCount;
        }
        return true;
    }

    std::string_view text_;
    SqlBatch& batch_;
    const std::size_t* at_ = nullptr;
    std::vector<Role> open_;
    Key key_ = Key::Other;
    // Elements of the arguments array begun so far.
    std::size_t argument_ = 0;
    std::size_t paramStart_ = 0;
};

SqlBatch SqlBatch::fromArgumentsText(std::string_view text) {
    SqlBatch batch;
    TextReader reader(text, batch);
    // A failure part-way leaves the statements read up to then in the batch, so an empty one is
    // returned in its place.
    if (platform::JsonReader::read(text, reader, JsonSerialization::kMaxNestingDepth).kind !=
        platform::JsonReader::Failure::Kind::None) {
        return SqlBatch();  // the bridge only hands on text it has read
    }
    return batch;
}

SqlBatch SqlBatch::fromArguments(const Json& arguments) {
    SqlBatch batch;
    // The order matters: the first element may be looked at only once the array is known not to be
    // empty.
    if (!arguments.is_array() || arguments.empty() || !arguments[0].is_object()) {
        return batch;
    }
    const Json& options = arguments[0];
    if (const auto dbargs = options.find("dbargs");
        dbargs != options.end() && dbargs->is_object()) {
        if (const auto dbname = dbargs->find("dbname");
            dbname != dbargs->end() && dbname->is_string()) {
            // The name is copied, unlike the SQL and text parameters, which remain views of the
            // values.
            batch.dbname_ = dbname->get<std::string>();
        }
    }
    if (const auto executes = options.find("executes");
        executes != options.end() && executes->is_array()) {
        // Set for an empty array too, which keeps "no statements" distinct from "no executes".
        batch.executesIsArray_ = true;
        for (const Json& statement : *executes) {
            batch.addStatementFrom(statement);
        }
    }
    return batch;
}

SqlBatch SqlBatch::fromStatement(const Json& statement) {
    SqlBatch batch;
    // Set although there is no array, so that hasStatements() holds for a single statement.
    batch.executesIsArray_ = true;
    batch.addStatementFrom(statement);
    return batch;
}

void SqlBatch::addStatementFrom(const Json& statement) {
    // Added before any check, so a malformed statement still counts. The reference taken next
    // stays valid because the list of statements does not grow again in this function.
    statements_.push_back(Statement{std::nullopt, params_.size(), 0});
    Statement& added = statements_.back();
    if (!statement.is_object()) {
        return;
    }
    if (const auto sql = statement.find("sql"); sql != statement.end() && sql->is_string()) {
        added.sql = std::string_view(sql->get_ref<const std::string&>());
    }
    const auto params = statement.find("params");
    if (params == statement.end() || !params->is_array()) {
        return;
    }
    for (const Json& value : *params) {
        Param param;
        switch (value.type()) {
            case Json::value_t::null:
                break;
            case Json::value_t::number_integer:
                param.kind = Param::Kind::Integer;
                param.integer = value.get<std::int64_t>();
                break;
            // Kept apart from signed integers because values above 9223372036854775807 do not fit
            // in the signed field.
            case Json::value_t::number_unsigned:
                param.kind = Param::Kind::Unsigned;
                param.unsignedInteger = value.get<std::uint64_t>();
                break;
            case Json::value_t::boolean:
                param.kind = Param::Kind::Boolean;
                param.boolean = value.get<bool>();
                break;
            case Json::value_t::number_float:
                param.kind = Param::Kind::Double;
                param.number = value.get<double>();
                break;
            case Json::value_t::string:
                param.kind = Param::Kind::Text;
                param.text = value.get_ref<const std::string&>();
                break;
            default:
                param.kind = Param::Kind::Text;
                // The JSON text is a temporary, so the batch has to own it before a view is
                // stored.
                param.text = keep(containerText(value));
                break;
        }
        params_.push_back(param);
        ++added.paramCount;
    }
}

// Adding at the end of a deque does not move its elements. That matters for short strings, whose
// characters may lie inside the string object itself.
std::string_view SqlBatch::keep(std::string text) {
    return kept_.emplace_back(std::move(text));
}

}  // namespace vellora
