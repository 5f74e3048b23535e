#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/net/HTTPTask.h"

namespace vellora {

// A request that cannot be built from what script gave; its text goes back to script.
class HTTPRequestBuildError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// The client's plain request serializer: default headers, the time-out, and parameters
// in query-string form (in the URL for GET, HEAD and DELETE, else as the body).
// Subclasses encode the body their own way.
class HTTPRequestSerializer {
  public:
    HTTPRequestSerializer();
    virtual ~HTTPRequestSerializer() = default;

    static std::unique_ptr<HTTPRequestSerializer> serializer() {
        return std::make_unique<HTTPRequestSerializer>();
    }

    // Replaces a header of the same name (any letter case), keeping its place.
    void setValueForHTTPHeaderField(std::string value, std::string_view field);
    const std::vector<std::pair<std::string, std::string>>& HTTPRequestHeaders() const {
        return headers_;
    }
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    // The request for the method and URL with the default headers and time-out, the
    // parameters encoded (none when absent or null). Throws HTTPRequestBuildError.
    platform::HTTPTask::Request requestWithMethod(const std::string& method,
                                                  const std::string& urlString,
                                                  const std::optional<Json>& parameters) const;

    // The text of a value in query-string form.
    static std::string queryStringFromParameters(const Json& parameters);
    // The characters of the strict form set kept, everything else percent-escaped.
    static std::string percentEscapedString(std::string_view text);

    // "User-Agent" and "Accept-Language" as every request carries them.
    static std::string defaultUserAgent();
    static std::string defaultAcceptLanguage();

  protected:
    // Encodes the parameters into a request that already has method, URL and headers.
    virtual void requestBySerializingRequest(platform::HTTPTask::Request& request,
                                             const std::optional<Json>& parameters) const;
    static bool hasHeader(const platform::HTTPTask::Request& request, std::string_view name);
    static bool carriesParametersInURL(const std::string& method);
    // The form encoding, which GET, HEAD and DELETE use whatever the subclass.
    static void encodeAsForm(platform::HTTPTask::Request& request,
                             const std::optional<Json>& parameters);

  private:
    std::vector<std::pair<std::string, std::string>> headers_;
    double timeoutInterval_ = 60;
};

// Parameters as compact JSON text.
class JSONRequestSerializer : public HTTPRequestSerializer {
  protected:
    void requestBySerializingRequest(platform::HTTPTask::Request& request,
                                     const std::optional<Json>& parameters) const override;
};

}  // namespace vellora
