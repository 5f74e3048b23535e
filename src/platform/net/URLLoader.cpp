/*
 * Runs one URL load through a registered protocol handler or, failing that, through HTTPTask, and
 * delivers one result on the main loop. Both routes fill the same mutex-guarded State and finish
 * in State::end(), which posts the completion to a later turn. URLLoader::cancel() competes with
 * end() for the `ended` flag: whichever sets it first settles the load, and later reports are
 * ignored. Handlers, tasks and the completion are called with the mutex released, because they can
 * lead back into code that locks it.
 */
#include "platform/net/URLLoader.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/HTTPTask.h"
#include "platform/net/URLProtocol.h"
#include "platform/net/URLProtocolClient.h"

namespace vellora::platform {

struct URLLoader::State : std::enable_shared_from_this<URLLoader::State> {
    std::mutex mutex;
    URLLoadResult result;
    Completion completion;
    // Held until the load ends; the handler in turn holds the client, which holds this.
    std::shared_ptr<URLProtocol> protocol;
    // The network task when no handler took the request.
    std::shared_ptr<HTTPTask> task;
    // Guarded by the mutex and never set back to false.
    bool ended = false;

    // Delivers the result in a later main-loop turn, once.
    void end(std::optional<std::string> error) {
        std::shared_ptr<URLProtocol> finished;
        {
            const std::lock_guard lock(mutex);
            if (ended) {
                return;
            }
            ended = true;
            if (error) {
                result.error = std::move(error);
            }
            // Taking the handler out breaks the ownership ring of state, handler and client, which
            // would otherwise keep all three alive.
            finished = std::move(protocol);
            task.reset();
        }
        // The handler is let go there too, never inside one of its own calls.
        MainQueue::post([self = shared_from_this(), finished = std::move(finished)] {
            Completion done;
            URLLoadResult delivered;
            {
                const std::lock_guard lock(self->mutex);
                // A cancel() that came after end() but before this turn has emptied the
                // completion, so nothing is delivered.
                done = std::move(self->completion);
                delivered = std::move(self->result);
            }
            if (done) {
                done(delivered);
            }
        });
    }
};

namespace {

// The loader's side of a handler: collects what it reports, from any thread.
class Client : public URLProtocolClient {
  public:
    explicit Client(std::shared_ptr<URLLoader::State> state) : state_(std::move(state)) {}

    void didReceiveResponse(const HTTPURLResponse& response,
                            URLCacheStoragePolicy policy) override {
        const std::lock_guard lock(state_->mutex);
        if (!state_->ended) {
            state_->result.response = response;
            state_->result.cacheStoragePolicy = policy;
        }
    }
    void didLoadData(std::vector<std::uint8_t> data) override {
        const std::lock_guard lock(state_->mutex);
        if (state_->ended) {
            return;
        }
        auto& body = state_->result.body;
        // The first piece is moved in without a copy; later ones are appended in the order they
        // arrive.
        if (body.empty()) {
            body = std::move(data);
        } else {
            body.insert(body.end(), data.begin(), data.end());
        }
    }
    void didFinishLoading() override { state_->end(std::nullopt); }
    void didFailWithError(const std::string& description) override { state_->end(description); }

  private:
    std::shared_ptr<URLLoader::State> state_;
};

// What no registered handler takes goes to the network transport (http and https only).
void startNetworkLoad(const URLRequest& request, const std::shared_ptr<URLLoader::State>& state) {
    // Lower-cased so that "HTTPS" passes as "https". The lambda takes unsigned char because
    // std::tolower is undefined for negative values.
    std::string scheme = request.url.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") {
        state->end("No handler can load \"" + request.url.absoluteString() +
                   "\": only http and https go to the network.");
        return;
    }
    if (!MainQueue::isMainThread()) {
        // The transport lives on the main loop.
        MainQueue::post([request, state] { startNetworkLoad(request, state); });
        return;
    }
    HTTPTask::Request networkRequest(request.url);
    networkRequest.method = request.httpMethod;
    networkRequest.headers.assign(request.headers.begin(), request.headers.end());
    if (!request.body.empty()) {
        networkRequest.body = HTTPBody::fromBytes(request.body);
    }
    networkRequest.timeoutInterval = request.timeoutInterval;
    HTTPTask::Callbacks callbacks;
    callbacks.didComplete = [state](HTTPTask::Result& outcome) {
        {
            // This lock has its own scope because end() takes the same non-recursive mutex;
            // calling it from inside would deadlock.
            const std::lock_guard lock(state->mutex);
            if (state->ended) {
                return;
            }
            // Response and body are stored even when the task failed, so a result can carry an
            // error together with what had arrived.
            state->result.response = outcome.response;
            state->result.cacheStoragePolicy = URLCacheStoragePolicy::NotAllowed;
            state->result.body = std::move(outcome.body);
        }
        state->end(outcome.error ? std::optional(outcome.error->description) : std::nullopt);
    };
    auto task = HTTPTask::start(std::move(networkRequest), std::move(callbacks));
    bool cancelled = false;
    {
        // A cancel() on another thread while the task was being started found no task in the state
        // to stop. `ended` tells of it here, and the new task is cancelled below, outside the
        // lock.
        const std::lock_guard lock(state->mutex);
        cancelled = state->ended;
        if (!cancelled) {
            state->task = task;
        }
    }
    if (cancelled) {
        task->cancel();
    }
}

}  // namespace

std::shared_ptr<URLLoader> URLLoader::load(const URLRequest& request, Completion completion) {
    auto state = std::make_shared<State>();
    state->completion = std::move(completion);
    auto loader = std::make_shared<URLLoader>(state);
    auto protocol = URLProtocol::protocolForRequest(request, std::make_shared<Client>(state));
    if (!protocol) {
        startNetworkLoad(request, state);
        return loader;
    }
    {
        // Stored before startLoading(), since a handler may finish inside that call and end() must
        // find it there to release it.
        const std::lock_guard lock(state->mutex);
        state->protocol = protocol;
    }
    protocol->startLoading();
    return loader;
}

void URLLoader::cancel() {
    std::shared_ptr<URLProtocol> protocol;
    std::shared_ptr<HTTPTask> task;
    {
        const std::lock_guard lock(state_->mutex);
        // Cleared before the `ended` check, so that a load already over but not yet delivered
        // stays silent too.
        state_->completion = nullptr;
        if (state_->ended) {
            return;
        }
        state_->ended = true;
        protocol = std::move(state_->protocol);
        task = std::move(state_->task);
    }
    // Whatever the handler still reports from stopLoading() is dropped by the client, as `ended`
    // is already set.
    if (protocol) {
        protocol->stopLoading();
    }
    if (task) {
        task->cancel();
    }
}

}  // namespace vellora::platform
