/*
 * Turns plug-in results and plug-in script into text for the page, and feeds the commands the page
 * hands back into the command queue. The first result for an awaited callback goes out as the
 * message's reply or into its batch slot. Other results become scripts, evaluated at once or
 * gathered for a later main-loop turn. Results may come from any thread, so the awaited replies
 * and the deferred scripts each have their own mutex. A reply has to be registered before its
 * command runs, or the first result misses it and goes as script.
 */
#include "shell/VLRCommandDelegateImpl.h"

#include <fmt/format.h>

#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "shell/VLRBatchReply.h"
#include "shell/VLRBridgeHost.h"
#include "shell/VLRCommandQueue.h"
#include "shell/VLRLargeResults.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {

using platform::Log;
using platform::MainQueue;

namespace {

constexpr std::size_t kMaxCallbackIdLength = 100;

// None of these characters can close a single-quoted script string or start an escape in one,
// which is why a checked id is pasted into scripts as it is.
bool isCallbackIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

// The queue is asked for once, so the controller must already have it. Without one, every
// scheduled delivery is deferred and commands returned by the page are dropped.
VLRCommandDelegateImpl::VLRCommandDelegateImpl(const std::shared_ptr<VLRBridgeHost>& viewController)
    : viewController_(viewController),
      commandQueue_(viewController ? viewController->commandQueue() : nullptr) {
}

std::optional<std::string> VLRCommandDelegateImpl::pathForResource(std::string_view path) {
    auto viewController = viewController_.lock();
    if (!viewController) {
        return std::nullopt;
    }
    std::string directory;
    std::string_view fileName = path;
    // Split at the last slash: "a/b/c.js" gives directory "a/b" and file "c.js". For "/b.js" the
    // slash is at 0, so the directory stays empty.
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) {
        directory = std::string(path.substr(0, slash));
        fileName = path.substr(slash + 1);
    }
    // "a/b.js" looks in "www/a"; "b.js" and "/b.js" look in "www" itself.
    const std::string folder =
        directory.empty() ? viewController->wwwFolderName()
                          : fmt::format("{}/{}", viewController->wwwFolderName(), directory);
    return platform::Bundle::mainBundle().pathForResource(fileName, "", folder);
}

std::shared_ptr<VLRPlugin> VLRCommandDelegateImpl::getCommandInstance(std::string_view pluginName) {
    auto viewController = viewController_.lock();
    if (!viewController) {
        return nullptr;
    }
    // A plug-in asking for another one gets nothing when that one fails to build.
    try {
        return viewController->getCommandInstance(pluginName);
    } catch (const std::exception& e) {
        Log::error("ERROR: Plugin '{}' could not be created: {}", pluginName, e.what());
    } catch (...) {
        Log::error("ERROR: Plugin '{}' could not be created.", pluginName);
    }
    // Reached after either handler, so a failed build looks to the caller the same as a controller
    // that is gone.
    return nullptr;
}

// Exactly 100 characters still pass and 101 do not. An empty id passes too, as the loop finds
// nothing to refuse.
bool VLRCommandDelegateImpl::isValidCallbackId(std::string_view callbackId) const {
    if (callbackId.size() > kMaxCallbackIdLength) {
        return false;
    }
    for (const char c : callbackId) {
        if (!isCallbackIdCharacter(c)) {
            return false;
        }
    }
    return true;
}

void VLRCommandDelegateImpl::sendPluginResult(const VLRPluginResult& result,
                                              std::string_view callbackId) {
    // Nobody waits for the result of such a call.
    if (callbackId == "INVALID") {
        return;
    }
    if (!isValidCallbackId(callbackId)) {
        Log::write("Invalid callback id received by sendPluginResult");
        return;
    }
    AwaitedReply awaited;
    {
        // Found and removed under one lock, so when two threads send results for the same id only
        // one takes the reply. The other finds no entry and goes as script.
        const std::lock_guard lock(repliesMutex_);
        if (const auto found = replies_.find(std::string(callbackId)); found != replies_.end()) {
            awaited = std::move(found->second);
            replies_.erase(found);
        }
    }
    // Empty when the batch is already gone; the result then takes the script path from the start.
    const auto batch = awaited.batch.lock();
    const bool asReply = awaited.message || batch;
    const auto scriptPrefix = [&] {
        return fmt::format("vellora.require('vellora/exec').nativeCallback('{}',", callbackId);
    };
    // Built in one buffer: a byte-buffer message may be tens of megabytes of text.
    std::string text = asReply ? std::string("[") : scriptPrefix();
    // Marks the place just after "[" or the script prefix. If encoding fails, the text is cut back
    // to here, which removes both the status and any half-written message.
    const std::size_t start = text.size();
    // With status 1, message "hi" and no keep, the reply reads [1,"hi",0] and the script ends in
    // 1,"hi",0, 0).
    text += fmt::format("{},", static_cast<std::uint32_t>(result.status()));
    if (appendFetchedMessage(result, text)) {
        // The page fetches the message itself.
    } else if (!result.appendArgumentsAsJSON(text)) {
        // The message cannot be written; tell the callback it failed rather than
        // sending a broken statement that would never call it.
        text.resize(start);
        text += fmt::format("{},\"The result message cannot be encoded as JSON\"",
                            static_cast<std::uint32_t>(VLRCommandStatus::JSONError));
    }
    text += result.keepCallback() ? ",1" : ",0";
    if (!asReply) {
        text += ", 0)";
        deliver(std::move(text), std::string(callbackId));
        return;
    }
    text += ']';
    if (batch) {
        // A refused text comes back unchanged, so it can be reshaped below instead of being
        // encoded again.
        if (batch->fill(awaited.slot, text)) {
            return;
        }
        // Too late for the batch's reply: the page has stopped holding script results.
        text.pop_back();
        // The closing bracket is gone by now and the opening one gives way to the call: [1,"hi",0]
        // becomes nativeCallback('id',1,"hi",0, 0) on the exec module.
        text.replace(0, 1, scriptPrefix());
        text += ", 0)";
        deliver(std::move(text), std::string(callbackId));
        return;
    }
    if (MainQueue::isMainThread()) {
        awaited.message->answer(std::move(text));
    } else {
        // Replies are answered on the main thread, so a result from another thread takes its reply
        // and text along in a posted task.
        MainQueue::post([reply = std::move(awaited.message), text = std::move(text)]() mutable {
            reply->answer(std::move(text));
        });
    }
}

bool VLRCommandDelegateImpl::appendFetchedMessage(const VLRPluginResult& result,
                                                  std::string& text) {
    const auto payload = result.largePayload(VLRLargeResults::kMinimumTextLength);
    if (!payload) {
        return false;
    }
    // The owner is handed over with the bytes because the page fetches them later, after this call
    // has returned.
    const auto url = VLRLargeResults::shared().publish(
        platform::ResourceData::withOwner(payload->owner, payload->bytes),
        payload->isJSON ? "application/json" : "application/octet-stream");
    // Nothing has been appended yet, so the caller can still write the message inline after the
    // status.
    if (!url) {
        return false;
    }
    text +=
        Json{{"VLRType", "Fetch"}, {"url", *url}, {"as", payload->isJSON ? "JSON" : "ArrayBuffer"}}
            .dump();
    return true;
}

bool VLRCommandDelegateImpl::takesReply(std::string_view callbackId) const {
    // A result for an id that fails the check is never sent.
    return callbackId != "INVALID" && isValidCallbackId(callbackId);
}

void VLRCommandDelegateImpl::replyWithFirstResult(
    const std::string& callbackId, std::shared_ptr<platform::ScriptMessageReply> reply) {
    // A reply no result can reach is let go now.
    if (!reply || !takesReply(callbackId)) {
        return;
    }
    const std::lock_guard lock(repliesMutex_);
    // Registering the same id again replaces the earlier reply.
    replies_[callbackId] = AwaitedReply{std::move(reply), {}, 0};
}

void VLRCommandDelegateImpl::replyWithFirstResultInBatch(
    const std::string& callbackId, const std::shared_ptr<VLRBatchReply>& batch, std::size_t slot) {
    if (!batch || !takesReply(callbackId)) {
        return;
    }
    const std::lock_guard lock(repliesMutex_);
    // The batch is stored as a weak pointer, so an entry whose command never sends a result does
    // not keep the batch alive.
    replies_[callbackId] = AwaitedReply{nullptr, batch, slot};
}

void VLRCommandDelegateImpl::evalJs(const std::string& js) {
    evalJs(js, true);
}

void VLRCommandDelegateImpl::evalJs(const std::string& js, bool scheduledOnRunLoop) {
    std::string wrapped = fmt::format(
        "try{{vellora.require('vellora/exec').nativeEvalAndFetch(function(){{{}}})}}catch(e){{"
        "console.log('exception nativeEvalAndFetch : '+e);}};",
        js);
    if (scheduledOnRunLoop) {
        evalJsHelper(std::move(wrapped));
    } else {
        evalJsHelper2(wrapped);
    }
}

void VLRCommandDelegateImpl::evalJsHelper(std::string js) {
    deliver(std::move(js), std::nullopt);
}

void VLRCommandDelegateImpl::deliver(std::string js, std::optional<std::string> callbackId) {
    auto queue = commandQueue_.lock();
    // All conditions must hold to evaluate now. The thread test comes before the queue is asked
    // whether it is executing, so other threads never read that state.
    if (!delayResponses_ && MainQueue::isMainThread() && queue && queue->currentlyExecuting()) {
        if (callbackId) {
            // The part carries no script of its own: a single delivery is never retried, only
            // reported under its callback id.
            evaluateDeliveries(js, {Deferred{{}, std::move(callbackId)}});
        } else {
            evalJsHelper2(js);
        }
        return;
    }
    {
        // The flag allows one posted task at a time. It is cleared under the same lock that
        // empties the list, so a script added after that posts a new task and none is left behind.
        const std::lock_guard lock(deferredMutex_);
        deferred_.push_back(Deferred{std::move(js), std::move(callbackId)});
        if (deferredPosted_) {
            return;
        }
        deferredPosted_ = true;
    }
    // A waiting task does not keep the delegate alive; if the delegate goes first, its deferred
    // scripts are dropped.
    MainQueue::post([weakSelf = weak_from_this()] {
        if (auto self = weakSelf.lock()) {
            self->evaluateDeferred();
        }
    });
}

void VLRCommandDelegateImpl::evaluateDeferred() {
    // Large deliveries (file contents) are evaluated alone rather than copied into a join.
    constexpr std::size_t kJoinLimit = 64 * 1024;
    std::vector<Deferred> scripts;
    {
        // The list is swapped out so that evaluation runs without the mutex, which deliver needs
        // for any script that arrives meanwhile.
        const std::lock_guard lock(deferredMutex_);
        scripts.swap(deferred_);
        deferredPosted_ = false;
    }
    // Order is kept: consecutive result deliveries share an evaluation; a script of
    // plug-in code keeps its own, whose value is a batch of commands to fetch.
    std::string joined;
    std::vector<Deferred> joinedParts;
    const auto evaluateJoined = [&] {
        if (joinedParts.size() == 1) {
            joinedParts.front().script.clear();  // evaluated whole; no part to retry
        }
        if (!joined.empty()) {
            evaluateDeliveries(joined, std::move(joinedParts));
            joined.clear();
            joinedParts.clear();
        }
    };
    // Results R1 and R2, plug-in script S, then R3 make three evaluations: R1 and R2 joined, S
    // alone, R3 alone.
    for (auto& deferred : scripts) {
        if (!deferred.callbackId) {
            // What has been joined so far must go first, or this script would overtake earlier
            // results.
            evaluateJoined();
            evalJsHelper2(deferred.script);
            continue;
        }
        // The limit applies to each script, not to the sum, so many small results may join into a
        // longer text.
        if (deferred.script.size() > kJoinLimit) {
            evaluateJoined();
            evaluateDeliveries(deferred.script, {Deferred{{}, std::move(deferred.callbackId)}});
            continue;
        }
        if (!joined.empty()) {
            joined += ";\n";
        }
        joined += deferred.script;
        // The part keeps its own script beside the copy in the join, as a failed join is retried
        // from these parts.
        joinedParts.push_back(std::move(deferred));
    }
    evaluateJoined();
}

void VLRCommandDelegateImpl::evalJsHelper2(const std::string& js) {
    auto viewController = viewController_.lock();
    auto engine = viewController ? viewController->webViewEngine() : nullptr;
    if (!engine) {
        return;
    }
    engine->evaluateJavaScript(
        js, [weakQueue = commandQueue_](const Json& result, const std::optional<std::string>&) {
            auto queue = weakQueue.lock();
            // Only a string holds commands; other values are ignored. The commands are run right
            // away, since no later message announces them.
            if (queue && result.is_string()) {
                queue->enqueueFetchedBatch(result.get_ref<const std::string&>());
                queue->executePending();
            }
        });
}

void VLRCommandDelegateImpl::evaluateDeliveries(const std::string& js,
                                                std::vector<Deferred> parts) {
    auto viewController = viewController_.lock();
    auto engine = viewController ? viewController->webViewEngine() : nullptr;
    if (!engine) {
        return;
    }
    engine->evaluateJavaScript(
        js, [weakSelf = weak_from_this(), parts = std::move(parts)](
                const Json& result, const std::optional<std::string>& error) mutable {
            // The evaluation may finish after the delegate is gone, and then there is neither a
            // queue to fill nor a callback to tell.
            auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            if (!error) {
                if (auto queue = self->commandQueue_.lock(); queue && result.is_string()) {
                    queue->enqueueFetchedBatch(result.get_ref<const std::string&>());
                    queue->executePending();
                }
                return;
            }
            // This ends the retry: parts of a failed join come back here one by one, and a single
            // failure is reported, not tried again.
            if (parts.size() == 1) {
                if (parts.front().callbackId) {
                    self->reportUndelivered(*parts.front().callbackId, *error);
                }
                return;
            }
            // Find the part that failed by trying each alone.
            for (auto& part : parts) {
                std::string script = std::move(part.script);
                self->evaluateDeliveries(script, {Deferred{{}, std::move(part.callbackId)}});
            }
        });
}

void VLRCommandDelegateImpl::reportUndelivered(const std::string& callbackId,
                                               const std::string& error) {
    Log::error("ERROR: The result for callback '{}' could not be evaluated in the page: {}",
               callbackId, Log::excerpt(error));
    auto viewController = viewController_.lock();
    auto engine = viewController ? viewController->webViewEngine() : nullptr;
    if (!engine) {
        return;
    }
    // The dump below writes this as a quoted, escaped script string. Its replace handler
    // substitutes invalid UTF-8 in the error text, on which the default handler would throw.
    const Json message = "The result could not be delivered: " + Log::excerpt(error);
    // Evaluated once, without a retry: a page that cannot run this has no bridge left.
    engine->evaluateJavaScript(
        fmt::format("vellora.require('vellora/exec').nativeCallback('{}',{},{},0, 0)", callbackId,
                    static_cast<std::uint32_t>(VLRCommandStatus::JSONError),
                    message.dump(-1, ' ', false, Json::error_handler_t::replace)),
        nullptr);
}

void VLRCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
    // While this is set, deliver defers even results produced on the main thread by a running
    // batch. It is atomic because deliver reads it from any thread.
    delayResponses_ = true;
    if (auto queue = commandQueue_.lock()) {
        queue->executePending();
    }
    delayResponses_ = false;
}

void VLRCommandDelegateImpl::runInBackground(std::function<void()> block) {
    platform::BackgroundQueue::shared().submit(std::move(block));
}

Json VLRCommandDelegateImpl::settings() {
    auto viewController = viewController_.lock();
    // An empty object stands in when the controller is gone, so callers still get an object to
    // look keys up in.
    return viewController ? viewController->settings() : Json::object();
}

VLRUrlTransformer VLRCommandDelegateImpl::urlTransformer() const {
    // The caller gets a copy made under the lock and can run it unlocked while another thread
    // installs a new one.
    std::lock_guard lock(urlTransformerMutex_);
    return urlTransformer_;
}

void VLRCommandDelegateImpl::setUrlTransformer(VLRUrlTransformer transformer) {
    std::lock_guard lock(urlTransformerMutex_);
    urlTransformer_ = std::move(transformer);
}

}  // namespace vellora
