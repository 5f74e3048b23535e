#pragma once

#include <string>

namespace vellora::platform {

// The answer a page awaits from postMessage on a handler that replies: its promise
// resolves with the text given here. Answered at most once, on the main thread; later
// answers are ignored. Dropped unanswered, the promise resolves with undefined.
class ScriptMessageReply {
  public:
    virtual ~ScriptMessageReply() = default;
    virtual void answer(std::string text) = 0;
};

}  // namespace vellora::platform
