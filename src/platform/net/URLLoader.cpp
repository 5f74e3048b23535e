#include "platform/net/URLLoader.h"

#include <mutex>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/URLProtocol.h"
#include "platform/net/URLProtocolClient.h"

namespace vellora::platform {

struct URLLoader::State : std::enable_shared_from_this<URLLoader::State> {
    std::mutex mutex;
    URLLoadResult result;
    Completion completion;
    // Held until the load ends; the handler in turn holds the client, which holds this.
    std::shared_ptr<URLProtocol> protocol;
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
            finished = std::move(protocol);
        }
        // The handler is let go there too, never inside one of its own calls.
        MainQueue::post([self = shared_from_this(), finished = std::move(finished)] {
            Completion done;
            URLLoadResult delivered;
            {
                const std::lock_guard lock(self->mutex);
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

}  // namespace

std::shared_ptr<URLLoader> URLLoader::load(const URLRequest& request, Completion completion) {
    auto state = std::make_shared<State>();
    state->completion = std::move(completion);
    auto loader = std::make_shared<URLLoader>(state);
    auto protocol = URLProtocol::protocolForRequest(request, std::make_shared<Client>(state));
    if (!protocol) {
        state->end("No handler can load \"" + request.url.absoluteString() +
                   "\": this build loads private schemes only, not the network.");
        return loader;
    }
    {
        const std::lock_guard lock(state->mutex);
        state->protocol = protocol;
    }
    protocol->startLoading();
    return loader;
}

void URLLoader::cancel() {
    std::shared_ptr<URLProtocol> protocol;
    {
        const std::lock_guard lock(state_->mutex);
        state_->completion = nullptr;
        if (state_->ended) {
            return;
        }
        state_->ended = true;
        protocol = std::move(state_->protocol);
    }
    if (protocol) {
        protocol->stopLoading();
    }
}

}  // namespace vellora::platform
