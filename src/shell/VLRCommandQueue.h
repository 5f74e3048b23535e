#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/web/ScriptMessageReply.h"
#include "shell/VLRBridgeGrant.h"
#include "shell/VLRCommandEntryReader.h"
#include "shell/VLRCommandStatus.h"

namespace vellora {

namespace platform {
class BackgroundQueue;
}

class VLRBatchReply;
class VLRBridgeHost;
class VLRInvokedUrlCommand;

// Runs calls from script as plug-in operations on the main thread, in arrival
// order, spending at most about 8 ms of one main-loop turn on queued batches.
class VLRCommandQueue : public std::enable_shared_from_this<VLRCommandQueue> {
  public:
    // initWithViewController:
    explicit VLRCommandQueue(std::weak_ptr<VLRBridgeHost> viewController);
    virtual ~VLRCommandQueue() = default;
    VLRCommandQueue(const VLRCommandQueue&) = delete;
    VLRCommandQueue& operator=(const VLRCommandQueue&) = delete;

    // Forgets the view controller; commands queued afterwards find no plug-in.
    virtual void dispose();
    // Queues the JSON text of an array of command entries. Texts of 4096 UTF-16
    // code units or more are parsed on the background queue; order is kept either way.
    virtual void enqueueCommandBatch(std::string batchJSON,
                                     VLRBridgeGrant grant = VLRBridgeGrant::everyPlugin());
    // Queues what the page's script handed back to an evaluation: only when the document
    // the web view shows may call plug-ins, and only those it may call.
    void enqueueFetchedBatch(std::string batchJSON);
    // Main thread only; not re-entrant.
    virtual void executePending();
    // Main thread only; true when the plug-in's operation was found and called.
    virtual bool execute(const VLRInvokedUrlCommand& command);
    // Pulls the commands script queued meanwhile and runs them. Main thread only.
    virtual void fetchCommandsFromJs();

    // Runs one entry that script posted directly, as its JSON text or as a value. An
    // entry that cannot be read is answered with an error when its callback id can be
    // read. Main thread only.
    // With a reply, the entry's first result answers the message that carried it.
    // Entries for a plug-in the grant leaves out are answered with an error.
    void executeEntryText(std::string_view entryJSON,
                          std::shared_ptr<platform::ScriptMessageReply> reply = nullptr,
                          const VLRBridgeGrant& grant = VLRBridgeGrant::everyPlugin());
    void executeEntryValue(const Json& entry,
                           std::shared_ptr<platform::ScriptMessageReply> reply = nullptr,
                           const VLRBridgeGrant& grant = VLRBridgeGrant::everyPlugin());
    // Runs what script posted as text: one entry, or an array of entries whose first
    // results answer the message together once the last has run. Either waits behind
    // entries queued earlier. Main thread only.
    void executePostedText(std::string_view text,
                           std::shared_ptr<platform::ScriptMessageReply> reply = nullptr,
                           const VLRBridgeGrant& grant = VLRBridgeGrant::everyPlugin());

    bool currentlyExecuting() const { return executing_; }

    // The one thread that parses long batches. Apart from the shared background
    // queue, so a batch never waits behind slow file or SQL work.
    static platform::BackgroundQueue& parsingQueue();

  private:
    // Empty while its batch is parsed on the background queue, then the batch.
    struct BatchHolder {
        std::mutex lock;
        std::optional<std::deque<VLRCommandEntryReader::Entry>> batch;
        // The reply awaited by the message that posted the entries: its own for a
        // single entry, or one shared by a batch's entries, slot by slot.
        std::shared_ptr<platform::ScriptMessageReply> entryReply;
        std::shared_ptr<VLRBatchReply> batchReply;
        std::size_t nextSlot = 0;
        VLRBridgeGrant grant;
    };

    void enqueue(std::shared_ptr<BatchHolder> holder, std::string batchJSON);
    void executeEntry(VLRCommandEntryReader::Entry&& entry,
                      std::shared_ptr<platform::ScriptMessageReply> reply = nullptr,
                      const std::shared_ptr<VLRBatchReply>& batch = nullptr, std::size_t slot = 0,
                      const VLRBridgeGrant& grant = VLRBridgeGrant::everyPlugin());
    void answerFailedAction(const VLRInvokedUrlCommand& command, const std::string& methodName);
    void answer(const std::optional<std::string>& callbackId, VLRCommandStatus status,
                const std::string& message);

    std::weak_ptr<VLRBridgeHost> viewController_;
    std::deque<std::shared_ptr<BatchHolder>> queue_;
    // A flag, not a time: the wall clock may read anything (no time sync yet) and
    // jump; the turn's budget is measured on the monotonic clock.
    bool executing_ = false;
    double startExecutionMilliseconds_ = 0;
};

}  // namespace vellora
