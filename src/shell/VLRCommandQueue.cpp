#include "shell/VLRCommandQueue.h"

#include <fmt/format.h>

#include <chrono>

#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Utf16.h"
#include "shell/VLRBatchReply.h"
#include "shell/VLRBridgeHost.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRJSON.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRQueueHelpers.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {

using platform::Date;
using platform::Log;
using platform::LogLevel;
using platform::MainQueue;

namespace {

// Counted in UTF-16 units: a batch of 4095 is still parsed on the calling thread, one of 4096 goes
// to the parsing thread.
constexpr std::size_t kMaxMainThreadBatchLength = 4095;
// Checked between commands, so one slow command can overrun it. With three commands of 5 ms each,
// the check passes after the first (5), stops after the second (10), and the third runs in a later
// turn.
constexpr double kMaxExecutionMillisecondsPerTurn = 8.0;
constexpr double kThreadWarningMilliseconds = 10.0;

constexpr char kFetchMessagesScript[] = "vellora.require('vellora/exec').nativeFetchMessages()";

}  // namespace

VLRCommandQueue::VLRCommandQueue(std::weak_ptr<VLRBridgeHost> viewController)
    : viewController_(std::move(viewController)) {
}

// Commands still queued are not removed. When they run they find no controller, so no plug-in is
// called and no answer is sent.
void VLRCommandQueue::dispose() {
    viewController_.reset();
}

// The static is shared by all command queues of the process and is created on first use.
platform::BackgroundQueue& VLRCommandQueue::parsingQueue() {
    // One thread keeps the parses in arrival order as well.
    static platform::BackgroundQueue queue(1);
    return queue;
}

void VLRCommandQueue::enqueueCommandBatch(std::string batchJSON, VLRBridgeGrant grant) {
    if (batchJSON.empty()) {
        return;
    }
    auto holder = std::make_shared<BatchHolder>();
    holder->grant = std::move(grant);
    enqueue(std::move(holder), std::move(batchJSON));
}

void VLRCommandQueue::enqueueFetchedBatch(std::string batchJSON) {
    if (batchJSON.empty()) {
        return;
    }
    auto viewController = viewController_.lock();
    auto engine = viewController ? viewController->webViewEngine() : nullptr;
    auto grant = engine ? engine->bridgeGrantForCurrentDocument() : std::nullopt;
    if (!grant) {
        Log::write(
            "Bridge: commands handed back by a page that may not call plug-ins were dropped");
        return;
    }
    enqueueCommandBatch(std::move(batchJSON), std::move(*grant));
}

void VLRCommandQueue::enqueue(std::shared_ptr<BatchHolder> holder, std::string batchJSON) {
    // The holder takes its place now, so batches run in arrival order whatever
    // their parse takes.
    vlr_enqueue(queue_, holder);

    if (platform::utf16Length(batchJSON) > kMaxMainThreadBatchLength) {
        // The task shares ownership of the holder but refers to the command queue weakly, so a
        // parse may outlive the queue and then runs nothing.
        parsingQueue().submit([weakSelf = weak_from_this(), holder, text = std::move(batchJSON)] {
            auto batch = VLRCommandEntryReader::readBatch(text);
            {
                // Parsing is done before the lock is taken, so the main thread's look at the
                // holder does not wait for a long parse.
                std::lock_guard lock(holder->lock);
                holder->batch = std::move(batch);
            }
            MainQueue::post([weakSelf] {
                if (auto self = weakSelf.lock()) {
                    self->executePending();
                }
            });
        });
    } else {
        auto batch = VLRCommandEntryReader::readBatch(batchJSON);
        std::lock_guard lock(holder->lock);
        holder->batch = std::move(batch);
    }
}

void VLRCommandQueue::executePending() {
    if (executing_) {
        return;  // the running invocation will see the new work
    }
    executing_ = true;
    startExecutionMilliseconds_ = Date::monotonicMilliseconds();
    struct ResetOnExit {
        bool& executing;
        ~ResetOnExit() { executing = false; }
    } resetOnExit{executing_};

    while (!queue_.empty()) {
        auto holder = *vlr_queueHead(queue_);
        std::deque<VLRCommandEntryReader::Entry>* batch = nullptr;
        {
            std::lock_guard lock(holder->lock);
            if (!holder->batch) {
                return;  // still being parsed; the parse posts executePending again
            }
            batch = &*holder->batch;
        }
        if (batch->empty()) {
            // A batch with no entries would otherwise never leave the queue.
            queue_.pop_front();
            if (holder->batchReply) {
                holder->batchReply->answer();
            }
            continue;
        }
        while (auto entry = vlr_dequeue(*batch)) {
            const bool last = batch->empty();
            if (last) {
                queue_.pop_front();
            }
            executeEntry(std::move(*entry), std::move(holder->entryReply), holder->batchReply,
                         holder->nextSlot++, holder->grant);
            if (last && holder->batchReply) {
                holder->batchReply->answer();
            }
            if (!queue_.empty() && Date::monotonicMilliseconds() - startExecutionMilliseconds_ >
                                       kMaxExecutionMillisecondsPerTurn) {
                MainQueue::postDelayed(std::chrono::milliseconds(0), [weakSelf = weak_from_this()] {
                    if (auto self = weakSelf.lock()) {
                        self->executePending();
                    }
                });
                return;
            }
        }
    }
}

void VLRCommandQueue::executeEntryText(std::string_view entryJSON,
                                       std::shared_ptr<platform::ScriptMessageReply> reply,
                                       const VLRBridgeGrant& grant) {
    executeEntry(VLRCommandEntryReader::readEntry(entryJSON), std::move(reply), nullptr, 0, grant);
}

void VLRCommandQueue::executeEntryValue(const Json& entry,
                                        std::shared_ptr<platform::ScriptMessageReply> reply,
                                        const VLRBridgeGrant& grant) {
    executeEntry(VLRCommandEntryReader::readEntry(entry), std::move(reply), nullptr, 0, grant);
}

namespace {

// "[[" opens an array of entries; an entry opens with its callback id, text or null.
bool isBatchText(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    int brackets = 0;
    for (const char c : text) {
        if (isSpace(c)) {
            continue;
        }
        if (c != '[') {
            return false;
        }
        if (++brackets == 2) {
            return true;
        }
    }
    return false;
}

}  // namespace

void VLRCommandQueue::executePostedText(std::string_view text,
                                        std::shared_ptr<platform::ScriptMessageReply> reply,
                                        const VLRBridgeGrant& grant) {
    const bool batch = isBatchText(text);
    if (!batch && queue_.empty()) {
        executeEntryText(text, std::move(reply), grant);
        return;
    }
    auto holder = std::make_shared<BatchHolder>();
    holder->grant = grant;
    if (batch) {
        if (reply) {
            holder->batchReply = std::make_shared<VLRBatchReply>(std::move(reply));
        }
        enqueue(std::move(holder), std::string(text));
    } else {
        // Read now, as when it runs at once, so an entry that cannot be read is answered
        // the same way.
        holder->entryReply = std::move(reply);
        holder->batch.emplace();
        holder->batch->push_back(VLRCommandEntryReader::readEntry(text));
        vlr_enqueue(queue_, std::move(holder));
    }
    executePending();
}

void VLRCommandQueue::executeEntry(VLRCommandEntryReader::Entry&& entry,
                                   std::shared_ptr<platform::ScriptMessageReply> reply,
                                   const std::shared_ptr<VLRBatchReply>& batch, std::size_t slot,
                                   const VLRBridgeGrant& grant) {
    if (!entry.value && !entry.command) {
        answer(entry.callbackId, VLRCommandStatus::JSONError,
               "The command could not be read: " + entry.error);
        return;
    }
    std::optional<std::string> callbackId;
    std::optional<VLRInvokedUrlCommand> command = std::move(entry.command);
    if (command) {
        callbackId = command->callbackId();
    } else {
        if (entry.value->is_array() && !entry.value->empty() && (*entry.value)[0].is_string()) {
            callbackId = (*entry.value)[0].get<std::string>();
        }
        command = VLRInvokedUrlCommand::commandFromJson(std::move(*entry.value));
    }
    if (!command) {
        answer(callbackId, VLRCommandStatus::JSONError,
               "The command entry is not [callbackId, service, action, arguments]");
        return;
    }
    if ((reply || batch) && command->callbackId()) {
        auto viewController = viewController_.lock();
        if (auto delegate = viewController ? viewController->commandDelegate() : nullptr) {
            if (reply) {
                delegate->replyWithFirstResult(*command->callbackId(), std::move(reply));
            } else {
                delegate->replyWithFirstResultInBatch(*command->callbackId(), batch, slot);
            }
        }
    }
    if (!grant.allows(command->className())) {
        Log::format("Bridge: the page may not call the plug-in '{}'", command->className());
        answer(command->callbackId(), VLRCommandStatus::ClassNotFound,
               fmt::format("Plugin '{}' is not open to this page", command->className()));
        return;
    }
    execute(*command);
}

void VLRCommandQueue::answer(const std::optional<std::string>& callbackId, VLRCommandStatus status,
                             const std::string& message) {
    if (!callbackId) {
        return;
    }
    auto viewController = viewController_.lock();
    auto delegate = viewController ? viewController->commandDelegate() : nullptr;
    if (delegate) {
        delegate->sendPluginResult(VLRPluginResult(status, Json(message)), *callbackId);
    }
}

void VLRCommandQueue::answerFailedAction(const VLRInvokedUrlCommand& command,
                                         const std::string& methodName) {
    // The action may have answered before it threw; the page ignores a second answer
    // to a callback it has already forgotten, and a kept one is ended by this error.
    answer(command.callbackId(), VLRCommandStatus::Error,
           fmt::format("Method '{}' of Plugin '{}' failed", methodName, command.className()));
}

bool VLRCommandQueue::execute(const VLRInvokedUrlCommand& command) {
    // Every failure below is also answered, so a promise around the call settles.
    if (command.className().empty() || command.methodName().empty()) {
        Log::write(LogLevel::Error, "ERROR: Classname and/or methodName not found for command.");
        answer(command.callbackId(),
               command.className().empty() ? VLRCommandStatus::ClassNotFound
                                           : VLRCommandStatus::InvalidAction,
               "Classname and/or methodName not found for command.");
        return false;
    }
    auto viewController = viewController_.lock();
    std::shared_ptr<VLRPlugin> plugin;
    try {
        plugin = viewController ? viewController->getCommandInstance(command.className()) : nullptr;
    } catch (const std::exception& e) {
        Log::error("ERROR: Plugin '{}' could not be created: {}", command.className(), e.what());
        answer(command.callbackId(), VLRCommandStatus::InstantiationError,
               fmt::format("Plugin '{}' could not be created", command.className()));
        return false;
    } catch (...) {
        Log::error("ERROR: Plugin '{}' could not be created.", command.className());
        answer(command.callbackId(), VLRCommandStatus::InstantiationError,
               fmt::format("Plugin '{}' could not be created", command.className()));
        return false;
    }
    if (!plugin) {
        Log::format(
            "ERROR: Plugin '{}' not found, or is not a VLRPlugin. Check your plugin mapping in "
            "config.xml.",
            command.className());
        answer(command.callbackId(), VLRCommandStatus::ClassNotFound,
               fmt::format("Plugin '{}' not found", command.className()));
        return false;
    }

    const double started = Date::monotonicMilliseconds();
    const std::string methodName = command.methodName() + ":";
    // An action that throws was found; a plug-in's exception stops here, so the commands
    // behind it still run.
    bool found = true;
    try {
        found = plugin->performAction(command.methodName(), command);
    } catch (const std::exception& e) {
        Log::error("ERROR: Method '{}' of Plugin '{}' raised an exception: {}", methodName,
                   command.className(), Log::excerpt(e.what()));
        answerFailedAction(command, methodName);
    } catch (...) {
        Log::error("ERROR: Method '{}' of Plugin '{}' raised an exception.", methodName,
                   command.className());
        answerFailedAction(command, methodName);
    }
    if (!found) {
        Log::error("ERROR: Method '{}' not defined in Plugin '{}'", methodName,
                   command.className());
        answer(
            command.callbackId(), VLRCommandStatus::InvalidAction,
            fmt::format("Method '{}' not defined in Plugin '{}'", methodName, command.className()));
    }
    const double elapsed = Date::monotonicMilliseconds() - started;
    if (elapsed > kThreadWarningMilliseconds) {
        Log::format("THREAD WARNING: ['{}'] took '{:f}' ms. Plugin should use a background thread.",
                    command.className(), elapsed);
    }
    return found;
}

void VLRCommandQueue::fetchCommandsFromJs() {
    auto viewController = viewController_.lock();
    auto engine = viewController ? viewController->webViewEngine() : nullptr;
    if (!engine) {
        return;
    }
    engine->evaluateJavaScript(
        kFetchMessagesScript,
        [weakSelf = weak_from_this()](const Json& result, const std::optional<std::string>& error) {
            auto self = weakSelf.lock();
            if (self && !error && result.is_string()) {
                self->enqueueFetchedBatch(result.get_ref<const std::string&>());
                self->executePending();
            }
        });
}

}  // namespace vellora
