#include "shell/VLRCommandQueue.h"

#include <chrono>

#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Utf16.h"
#include "shell/VLRBridgeHost.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRJSON.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRQueueHelpers.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {

using platform::Date;
using platform::Log;
using platform::MainQueue;

namespace {

constexpr std::size_t kMaxMainThreadBatchLength = 4095;
constexpr double kMaxExecutionTimePerTurn = 0.008;  // seconds
constexpr double kThreadWarningMilliseconds = 10.0;

constexpr char kFetchMessagesScript[] = "vellora.require('vellora/exec').nativeFetchMessages()";

}  // namespace

VLRCommandQueue::VLRCommandQueue(std::weak_ptr<VLRBridgeHost> viewController)
    : viewController_(std::move(viewController)) {
}

void VLRCommandQueue::dispose() {
    viewController_.reset();
}

std::deque<Json> VLRCommandQueue::batchFromText(std::string_view batchJSON) {
    auto parsed = vlr_JSONObject(batchJSON);
    std::deque<Json> batch;
    if (!parsed) {
        return batch;  // the parser logged why
    }
    if (!parsed->is_array()) {
        Log::write("ERROR: Command batch is not a JSON array; its commands are dropped.");
        return batch;
    }
    for (auto& entry : *parsed) {
        batch.push_back(std::move(entry));
    }
    return batch;
}

void VLRCommandQueue::enqueueCommandBatch(std::string batchJSON) {
    if (batchJSON.empty()) {
        return;
    }
    // The holder takes its place now, so batches run in arrival order whatever
    // their parse takes.
    auto holder = std::make_shared<BatchHolder>();
    vlr_enqueue(queue_, holder);

    if (platform::utf16Length(batchJSON) > kMaxMainThreadBatchLength) {
        platform::BackgroundQueue::shared().submit(
            [weakSelf = weak_from_this(), holder, text = std::move(batchJSON)] {
                auto batch = batchFromText(text);
                {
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
        auto batch = batchFromText(batchJSON);
        std::lock_guard lock(holder->lock);
        holder->batch = std::move(batch);
    }
}

void VLRCommandQueue::executePending() {
    if (startExecutionTime_ > 0) {
        return;  // the running invocation will see the new work
    }
    startExecutionTime_ = Date::timeIntervalSinceReferenceDate();
    struct ResetOnExit {
        double& time;
        ~ResetOnExit() { time = 0; }
    } resetOnExit{startExecutionTime_};

    while (!queue_.empty()) {
        auto holder = *vlr_queueHead(queue_);
        std::deque<Json>* batch = nullptr;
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
            continue;
        }
        while (auto entry = vlr_dequeue(*batch)) {
            if (batch->empty()) {
                queue_.pop_front();
            }
            if (auto command = VLRInvokedUrlCommand::commandFromJson(std::move(*entry))) {
                execute(*command);
            }
            if (!queue_.empty() && Date::timeIntervalSinceReferenceDate() - startExecutionTime_ >
                                       kMaxExecutionTimePerTurn) {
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

bool VLRCommandQueue::execute(const VLRInvokedUrlCommand& command) {
    if (command.className().empty() || command.methodName().empty()) {
        Log::write("ERROR: Classname and/or methodName not found for command.");
        return false;
    }
    auto viewController = viewController_.lock();
    auto delegate = viewController ? viewController->commandDelegate() : nullptr;
    auto plugin = delegate ? delegate->getCommandInstance(command.className()) : nullptr;
    if (!plugin) {
        Log::format(
            "ERROR: Plugin '{}' not found, or is not a VLRPlugin. Check your plugin mapping in "
            "config.xml.",
            command.className());
        return false;
    }

    const double started = Date::monotonicMilliseconds();
    const std::string methodName = command.methodName() + ":";
    const bool found = plugin->hasAction(command.methodName());
    if (found) {
        // A plug-in's exception stops here, so the commands behind it still run.
        try {
            plugin->performAction(command.methodName(), command);
        } catch (const std::exception& e) {
            Log::format("ERROR: Method '{}' of Plugin '{}' raised an exception: {}", methodName,
                        command.className(), e.what());
        } catch (...) {
            Log::format("ERROR: Method '{}' of Plugin '{}' raised an exception.", methodName,
                        command.className());
        }
    } else {
        Log::format("ERROR: Method '{}' not defined in Plugin '{}'", methodName,
                    command.className());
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
                self->enqueueCommandBatch(result.get_ref<const std::string&>());
                self->executePending();
            }
        });
}

}  // namespace vellora
