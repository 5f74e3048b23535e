#include "plugins/storage/NativeStorage.h"

#include <cmath>
#include <limits>

#include "platform/foundation/UserDefaults.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

using S = VLRCommandStatus;

// Text errors, as the typed, remove, clear and suite actions send them; setItem and getItem answer
// with ItemError numbers instead.
VLRPluginResult failure(const char* text) {
    return VLRPluginResult::resultWithStatusMessageAsString(S::Error, text);
}

// Accepts a string in argument 0 and nothing else, so a number is not turned into a key. An empty
// string still counts as a key here.
std::optional<std::string> keyOf(const VLRInvokedUrlCommand& command) {
    const Json key = command.argumentAtIndex(0, nullptr, VLRArgumentClass::String);
    return key.is_string() ? std::optional(key.get<std::string>()) : std::nullopt;
}

// The platform's plain readings of a text: a leading number, or a leading Y/T/1-9.
double leadingNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // When no digits are read, end stays at the start and the result is 0. Overflow is 0 too:
    // "12.5kg" gives 12.5, "abc" gives 0, and "1e999" becomes infinity and then 0.
    return end == text.c_str() || !std::isfinite(value) ? 0 : value;
}

// Null, arrays and objects fall through to false. For numbers only zero is false, so 0.5 is true.
bool truthOf(const Json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        const auto first = text.find_first_not_of(" \t");
        // Empty or blank text has no first character to look at; indexing with npos would read out
        // of range.
        if (first == std::string::npos) {
            return false;
        }
        const char c = text[first];
        // One character decides: "  yes" and "7" are true, while "no", "0" and "-1" are false.
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

// Shared by the double actions and, for booleans, fractions and texts, by integerOf. Null, arrays
// and objects count as 0.
double numberOf(const Json& value) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        return leadingNumber(value.get<std::string>());
    }
    return 0;
}

// Toward zero, like the platform's integer conversion; clamped to 64 bits.
std::int64_t integerOf(const Json& value) {
    // Must come before the signed test, because is_number_integer is also true for unsigned
    // values. Without it 18446744073709551615 would be read as -1; here it becomes
    // 9223372036854775807.
    if (value.is_number_unsigned()) {
        // Beyond the signed range an unsigned number would wrap round to a negative one.
        const auto number = value.get<std::uint64_t>();
        constexpr auto largest = std::numeric_limits<std::int64_t>::max();
        return number > static_cast<std::uint64_t>(largest) ? largest
                                                            : static_cast<std::int64_t>(number);
    }
    // Returned without passing through double, which cannot hold every integer above 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    const double number = std::trunc(numberOf(value));
    // The limit is 2^63 as a double, one more than the largest signed value. Equality has to clamp
    // as well, since casting 2^63 itself is undefined. Smaller values are cast below, so "-2.9"
    // truncates to -2.
    if (number >= 9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (number <= -9.2233720368547758e18) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(number);
}

// A stored text, or a stored number as its text; nothing for anything else.
std::optional<std::string> textOf(const Json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // Booleans are handled apart from numbers because dump would write them as "true" and "false"
    // rather than "1" and "0".
    if (value.is_boolean()) {
        return value.get<bool>() ? "1" : "0";
    }
    if (value.is_number()) {
        return value.dump();
    }
    return std::nullopt;
}

}  // namespace

const VLRActionTable& NativeStorage::actionTable() const {
    // Built on the first call and then shared by all instances, which works because the rows hold
    // member pointers and not bound objects. A new action needs a row here as well as its method.
    static const auto table = VLRActionTable::of<NativeStorage>({
        {"initWithSuiteName", &NativeStorage::initWithSuiteName},
        {"putBoolean", &NativeStorage::putBoolean},
        {"getBoolean", &NativeStorage::getBoolean},
        {"putInt", &NativeStorage::putInt},
        {"getInt", &NativeStorage::getInt},
        {"putDouble", &NativeStorage::putDouble},
        {"getDouble", &NativeStorage::getDouble},
        {"putString", &NativeStorage::putString},
        {"getString", &NativeStorage::getString},
        {"setItem", &NativeStorage::setItem},
        {"getItem", &NativeStorage::getItem},
        {"remove", &NativeStorage::remove},
        {"clear", &NativeStorage::clear},
        {"keys", &NativeStorage::keys},
    });
    return table;
}

std::shared_ptr<platform::UserDefaults> NativeStorage::getUserDefault() {
    // The lock covers only the choice of pointer. Callers use the returned store after it is
    // released, so slow reads and writes do not block a suite switch.
    std::lock_guard lock(mutex_);
    if (appGroupUserDefaults_) {
        return appGroupUserDefaults_;
    }
    // The standard stores live as long as the process: shared without an owner.
    return {std::shared_ptr<void>(), &platform::UserDefaults::standardUserDefaults()};
}

std::optional<std::string> NativeStorage::suiteName() const {
    std::lock_guard lock(mutex_);
    return suiteName_;
}

void NativeStorage::inBackground(const VLRInvokedUrlCommand& command, Work work) {
    // Without a delegate there is neither a queue to run on nor a way to reply, so the request is
    // dropped.
    auto delegate = commandDelegate();
    if (!delegate) {
        return;
    }
    // Holding self keeps the plug-in alive until the work has run, and the command is copied
    // because the caller's reference may be gone by then. shared_from_this throws unless a
    // shared_ptr already owns the plug-in.
    const auto self = std::static_pointer_cast<NativeStorage>(shared_from_this());
    delegate->runInBackground([self, command, work = std::move(work)] { work(*self, command); });
}

// Call this only after putValue has succeeded: the key is read again and dereferenced without a
// test. The message is what the page receives, kept separate from the value written.
void NativeStorage::put(const VLRInvokedUrlCommand& command, const Json& value,
                        const Json& message) {
    // A value the store refuses or cannot write is reported, never answered as kept.
    if (!getUserDefault()->setObjectForKeyAndSynchronize(value, *keyOf(command))) {
        reply(command, failure("Write has failed"));
        return;
    }
    reply(command, VLRPluginResult(S::OK, message));
}

// When this returns nothing the error has already been sent, so the caller must return without
// replying again.
std::optional<std::string> NativeStorage::requireKey(const VLRInvokedUrlCommand& command) {
    auto key = keyOf(command);
    if (!key) {
        reply(command, failure("Reference was null"));
    }
    return key;
}

// The key is checked before the value, so a request lacking both gets only "Reference was null".
// The key itself is not returned; put reads it again.
std::optional<Json> NativeStorage::putValue(const VLRInvokedUrlCommand& command) {
    if (!requireKey(command)) {
        return std::nullopt;
    }
    // Storing nothing under a key would read back as a neutral value the page never wrote.
    Json value = command.argumentAtIndex(1);
    if (value.is_null()) {
        reply(command, failure("Value was null"));
        return std::nullopt;
    }
    return value;
}

void NativeStorage::initWithSuiteName(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto name = keyOf(c);
        // The store is created before the lock is taken. If the name is missing or no store
        // results, the earlier choice stays in force.
        auto store = name ? platform::UserDefaults::initWithSuiteName(*name) : nullptr;
        if (!store) {
            self.reply(c, failure("Reference or SuiteName was null"));
            return;
        }
        {
            // Both fields change under one lock, so suiteName never sees a new name while the old
            // store is still current.
            std::lock_guard lock(self.mutex_);
            self.suiteName_ = name;
            self.appGroupUserDefaults_ = std::move(store);
        }
        self.reply(c, VLRPluginResult::resultWithStatus(S::OK));
    });
}

void NativeStorage::putBoolean(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto value = self.putValue(c);
        if (!value) {
            return;
        }
        const bool stored = truthOf(*value);
        // The page gets back the converted value, not what it sent: putting "yes" stores and
        // answers true.
        self.put(c, stored, stored);
    });
}

void NativeStorage::getBoolean(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto key = self.requireKey(c);
        if (!key) {
            return;
        }
        // A null from the store reads as false, which the page cannot tell from a stored false.
        self.reply(c, VLRPluginResult::resultWithStatusMessageAsBool(
                          S::OK, truthOf(self.getUserDefault()->objectForKey(*key))));
    });
}

void NativeStorage::putInt(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto value = self.putValue(c);
        if (!value) {
            return;
        }
        // Conversion happens before the write, so 7.9 is stored and answered as 7.
        const std::int64_t stored = integerOf(*value);
        self.put(c, stored, stored);
    });
}

void NativeStorage::getInt(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto key = self.requireKey(c);
        if (!key) {
            return;
        }
        // The stored value may be of another type: the text "42abc" reads as 42, and null reads as
        // 0.
        self.reply(c, VLRPluginResult::resultWithStatusMessageAsNSInteger(
                          S::OK, integerOf(self.getUserDefault()->objectForKey(*key))));
    });
}

void NativeStorage::putDouble(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto value = self.putValue(c);
        if (!value) {
            return;
        }
        // Text without a leading number is stored as 0 and not rejected.
        const double stored = numberOf(*value);
        self.put(c, stored, stored);
    });
}

void NativeStorage::getDouble(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto key = self.requireKey(c);
        if (!key) {
            return;
        }
        self.reply(c, VLRPluginResult::resultWithStatusMessageAsDouble(
                          S::OK, numberOf(self.getUserDefault()->objectForKey(*key))));
    });
}

// Unlike the other typed puts this one converts nothing: a number or object is stored as it came,
// and getString does the conversion on reading.
void NativeStorage::putString(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        if (const auto value = self.putValue(c)) {
            self.put(c, *value, *value);
        }
    });
}

void NativeStorage::getString(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto key = self.requireKey(c);
        if (!key) {
            return;
        }
        const auto text = textOf(self.getUserDefault()->objectForKey(*key));
        // With no text to give, the answer is still OK but carries no message; getItem reports the
        // same case as an error.
        self.reply(c, text ? VLRPluginResult::resultWithStatusMessageAsString(S::OK, *text)
                           : VLRPluginResult::resultWithStatus(S::OK));
    });
}

// Does not use requireKey, putValue or put, because those reply with text while this action
// reports ItemError numbers: 3 for a missing key or null value, 1 for a failed write.
void NativeStorage::setItem(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto key = keyOf(c);
        const Json value = c.argumentAtIndex(1);
        if (!key || value.is_null()) {
            self.reply(c, VLRPluginResult::resultWithStatusMessageAsInt(S::Error, NullReference));
            return;
        }
        if (!self.getUserDefault()->setObjectForKeyAndSynchronize(value, *key)) {
            self.reply(c, VLRPluginResult::resultWithStatusMessageAsInt(S::Error, WriteFailed));
            return;
        }
        self.reply(c, VLRPluginResult(S::OK, value));
    });
}

void NativeStorage::getItem(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto key = keyOf(c);
        if (!key) {
            self.reply(c, VLRPluginResult::resultWithStatusMessageAsInt(S::Error, NullReference));
            return;
        }
        const auto text = textOf(self.getUserDefault()->objectForKey(*key));
        // ItemNotFound covers whatever textOf has no text for, so a stored array or object is
        // answered this way too.
        self.reply(c, text ? VLRPluginResult::resultWithStatusMessageAsString(S::OK, *text)
                           : VLRPluginResult::resultWithStatusMessageAsInt(S::Error, ItemNotFound));
    });
}

void NativeStorage::remove(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto key = self.requireKey(c);
        if (!key) {
            return;
        }
        self.reply(c, self.getUserDefault()->removeObjectForKeyAndSynchronize(*key)
                          ? VLRPluginResult::resultWithStatus(S::OK)
                          : failure("Remove has failed"));
    });
}

void NativeStorage::clear(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        const auto store = self.getUserDefault();
        // Only the application's own domain, never another store's keys.
        const bool cleared = store->removePersistentDomainForName(
                                 platform::UserDefaults::standardUserDefaults().domain()) &&
                             store->synchronize();
        self.reply(
            c, cleared ? VLRPluginResult::resultWithStatus(S::OK) : failure("Clear has failed"));
    });
}

void NativeStorage::keys(const VLRInvokedUrlCommand& command) {
    inBackground(command, [](NativeStorage& self, const VLRInvokedUrlCommand& c) {
        // Kept in a named variable because items() refers to it; iterating over a temporary would
        // leave the loop with a dangling reference.
        const Json all = self.getUserDefault()->dictionaryRepresentation();
        // Made an array explicitly: a default Json is null, and an empty store would then answer
        // null instead of an empty list.
        Json keys = Json::array();
        for (const auto& [key, value] : all.items()) {
            keys.push_back(key);
        }
        self.reply(c, VLRPluginResult::resultWithStatusMessageAsArray(S::OK, std::move(keys)));
    });
}

}  // namespace vellora
