#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace vellora {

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
    virtual void enqueueCommandBatch(std::string batchJSON);
    // Main thread only; not re-entrant.
    virtual void executePending();
    // Main thread only; true when the plug-in's operation was found and called.
    virtual bool execute(const VLRInvokedUrlCommand& command);
    // Pulls the commands script queued meanwhile and runs them. Main thread only.
    virtual void fetchCommandsFromJs();

    bool currentlyExecuting() const { return startExecutionTime_ > 0; }

  private:
    // Empty while its batch is parsed on the background queue, then the batch.
    struct BatchHolder {
        std::mutex lock;
        std::optional<std::deque<Json>> batch;
    };

    static std::deque<Json> batchFromText(std::string_view batchJSON);

    std::weak_ptr<VLRBridgeHost> viewController_;
    std::deque<std::shared_ptr<BatchHolder>> queue_;
    double startExecutionTime_ = 0;
};

}  // namespace vellora
