#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/VLRCommandDelegate.h"

namespace vellora {

class VLRBridgeHost;
class VLRCommandQueue;

// Delivers results to script, evaluates script in the page and offers the other
// services of VLRCommandDelegate on behalf of one view controller.
class VLRCommandDelegateImpl : public VLRCommandDelegate,
                               public std::enable_shared_from_this<VLRCommandDelegateImpl> {
  public:
    // initWithViewController: — takes the controller's command queue at construction.
    explicit VLRCommandDelegateImpl(const std::shared_ptr<VLRBridgeHost>& viewController);

    std::optional<std::string> pathForResource(std::string_view path) override;
    std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view pluginName) override;
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override;
    void evalJs(const std::string& js) override;
    void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
    void runInBackground(std::function<void()> block) override;
    Json settings() override;
    VLRUrlTransformer urlTransformer() const override;
    void setUrlTransformer(VLRUrlTransformer transformer) override;
    // The first result then travels as the reply's text, "[status,message,keep]", which
    // the page parses; later ones as scripts. The page holds those back until the reply
    // is in, so each callback hears its results in the order they were sent.
    void replyWithFirstResult(const std::string& callbackId,
                              std::shared_ptr<platform::ScriptMessageReply> reply) override;
    // A result that comes after the batch has answered goes as script, as if no reply
    // had been awaited.
    void replyWithFirstResultInBatch(const std::string& callbackId,
                                     const std::shared_ptr<VLRBatchReply>& batch,
                                     std::size_t slot) override;

    // At most 100 characters, each from A-Z, a-z, 0-9, ".", "_" and "-".
    bool isValidCallbackId(std::string_view callbackId) const;
    // Runs pending commands with every result deferred to a later main-loop turn.
    void flushCommandQueueWithDelayedJs();
    // Writes a large message as the place the page fetches it from; false when it goes
    // as text.
    static bool appendFetchedMessage(const VLRPluginResult& result, std::string& text);
    // Delivers a script: evaluated now when results of a running command batch are being
    // produced on the main thread; otherwise in a later main-loop turn, joined with that
    // turn's other deliveries.
    void evalJsHelper(std::string js);
    // Evaluates a script in the page now; a string result is a batch of commands queued
    // by script meanwhile.
    void evalJsHelper2(const std::string& js);

  private:
    struct Deferred {
        std::string script;
        // Set for a result delivery: the callback that waits for it.
        std::optional<std::string> callbackId;
    };

    // Evaluates now or defers, as evalJsHelper says. Deferred result deliveries that
    // meet in one main-loop turn are evaluated as one script: each evaluation is a
    // round trip to the web process, and a page that fires many calls at once gets
    // its answers in a few.
    void deliver(std::string js, std::optional<std::string> callbackId);
    void evaluateDeferred();
    // Evaluates result deliveries (`parts` names their callbacks, with their own scripts
    // when several were joined into `js`). When the page fails to evaluate them, a
    // joined script is tried again part by part, and a single delivery's callback is
    // told through its error path instead of never hearing back.
    void evaluateDeliveries(const std::string& js, std::vector<Deferred> parts);
    void reportUndelivered(const std::string& callbackId, const std::string& error);

    std::weak_ptr<VLRBridgeHost> viewController_;
    std::weak_ptr<VLRCommandQueue> commandQueue_;
    std::atomic<bool> delayResponses_{false};
    mutable std::mutex urlTransformerMutex_;
    VLRUrlTransformer urlTransformer_;
    std::mutex deferredMutex_;
    std::vector<Deferred> deferred_;
    bool deferredPosted_ = false;
    // Where a callback's first result is awaited: its message's reply, or a slot of its
    // batch's (not kept alive here: a batch that has answered is gone).
    struct AwaitedReply {
        std::shared_ptr<platform::ScriptMessageReply> message;
        std::weak_ptr<VLRBatchReply> batch;
        std::size_t slot = 0;
    };
    bool takesReply(std::string_view callbackId) const;

    std::mutex repliesMutex_;
    std::unordered_map<std::string, AwaitedReply> replies_;
};

}  // namespace vellora
