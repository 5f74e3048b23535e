#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/net/ClientCredential.h"
#include "platform/net/ConnectionPool.h"
#include "platform/net/HTTPTask.h"
#include "platform/net/SecurityPolicy.h"
#include "shell/VLRPlugin.h"

namespace vellora {

class VLRPluginResult;
class VLRFile;

// HTTP requests from script through the native transport: the seven methods, file upload
// and download, abort, and the process-wide trust mode and client certificate.
class VelloraHttpPlugin : public VLRPlugin {
  public:
    void pluginInitialize() override;
    // Requests in flight are cancelled; each still answers (aborted).
    void dispose() override;

    void get(const VLRInvokedUrlCommand& command);
    void delete_(const VLRInvokedUrlCommand& command);
    void head(const VLRInvokedUrlCommand& command);
    void options(const VLRInvokedUrlCommand& command);
    void post(const VLRInvokedUrlCommand& command);
    void put(const VLRInvokedUrlCommand& command);
    void patch(const VLRInvokedUrlCommand& command);
    void uploadFiles(const VLRInvokedUrlCommand& command);
    void downloadFile(const VLRInvokedUrlCommand& command);
    void abort(const VLRInvokedUrlCommand& command);
    void setServerTrustMode(const VLRInvokedUrlCommand& command);
    void setClientAuthMode(const VLRInvokedUrlCommand& command);

    std::shared_ptr<const platform::SecurityPolicy> securityPolicy() const {
        return securityPolicy_;
    }
    std::shared_ptr<const platform::ClientCredential> x509Credential() const {
        return x509Credential_;
    }
    std::size_t requestsInFlight() const { return reqDict_.size(); }
    // The most bytes a response kept in memory may have once decoded (ResponseSizeLimit.h).
    std::uint64_t maxResponseSize() const;

    // Only while the entry is still this task's (a later request may reuse the id).
    void removeRequest(const Json& reqId, const platform::HTTPTask* task);

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void executeRequestWithoutData(const VLRInvokedUrlCommand& command, const std::string& method);
    void executeRequestWithData(const VLRInvokedUrlCommand& command, const std::string& method);

    void addRequest(const Json& reqId, const std::shared_ptr<platform::HTTPTask>& task);

    // The trust decision and client certificate as the plug-in holds them when asked.
    // Uploads keep the system's trust unless the mode is "pinned", which never loosens.
    std::function<bool(const platform::ServerTrust&)> authChallengeHandler(
        bool forUpload = false) const;
    std::function<std::shared_ptr<const platform::ClientCredential>()> clientCredentialProvider()
        const;

    // A local path from a path, a file URL or a file system URL; nothing when it names no
    // place the application may write (write) or read (otherwise).
    std::optional<std::filesystem::path> localPath(const std::string& text, bool write) const;
    // The trust decision, client certificate, connection pool and limits of every request.
    void prepareTransport(platform::HTTPTask::Request& request, bool inMemory,
                          bool forUpload = false) const;
    // A new pool whenever the trust mode or the client certificate changes, so no
    // connection judged under the old ones is used again.
    void renewConnectionPool();

    std::shared_ptr<const platform::SecurityPolicy> securityPolicy_;
    std::shared_ptr<const platform::ClientCredential> x509Credential_;
    std::shared_ptr<platform::ConnectionPool> connectionPool_;
    std::map<Json, std::shared_ptr<platform::HTTPTask>> reqDict_;
};

}  // namespace vellora
