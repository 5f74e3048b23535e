/*
 * Checks the exact bytes a multipart form writes when names, file names and types hold quotes or
 * line breaks. A form with a fixed boundary is applied to a request that is never sent, and the
 * request's body segments are joined into one string for comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/URL.h"
#include "platform/net/HTTPTask.h"
#include "plugins/http/MultipartFormData.h"

namespace vellora {
namespace {

std::string bodyOf(const MultipartFormData& form) {
    platform::HTTPTask::Request request{*platform::URL::URLWithString("http://127.0.0.1/")};
    form.applyTo(request);
    std::string body;
    for (const auto& segment : request.body->segments) {
        body.append(segment.bytes.begin(), segment.bytes.end());
    }
    return body;
}

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Names and types come from the page: they must not end their quotes, add header lines
// or start parts of their own.
TEST(MultipartFormDataTest, NamesAndTypesFromThePageStayInsideTheirHeader) {
    // With the boundary B, the text --B inside the second name would start a new part if its line
    // breaks came through unescaped.
    MultipartFormData form("B");
    form.appendPartWithFormData(bytes("1"), "plain");
    form.appendPartWithFormData(bytes("2"), "a\"b\r\n--B\r\nX-Injected: yes");
    // The two arguments are treated differently: the file name keeps its text with %22 and %0D%0A,
    // while the type with a line break gives way to application/octet-stream.
    form.appendPartWithFileData(bytes("3"), "f", "evil\".txt\r\n", "text/plain\r\nX-Also: yes");
    form.appendPartWithFileData(bytes("4"), "g", "caf\xC3\xA9.txt", "");
    EXPECT_EQ(bodyOf(form),
              "--B\r\nContent-Disposition: form-data; name=\"plain\"\r\n\r\n1"
              "\r\n--B\r\nContent-Disposition: form-data; "
              "name=\"a%22b%0D%0A--B%0D%0AX-Injected: yes\"\r\n\r\n2"
              "\r\n--B\r\nContent-Disposition: form-data; name=\"f\"; "
              "filename=\"evil%22.txt%0D%0A\"\r\nContent-Type: application/octet-stream\r\n\r\n3"
              "\r\n--B\r\nContent-Disposition: form-data; name=\"g\"; "
              "filename=\"caf\xC3\xA9.txt\"\r\nContent-Type: \r\n\r\n4"
              "\r\n--B--\r\n");
}

}  // namespace
}  // namespace vellora
