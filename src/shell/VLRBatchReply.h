#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/web/ScriptMessageReply.h"

namespace vellora {

// The reply to a message that carried several command entries. While they run, each
// entry's first result takes the entry's slot; once the last one has run the reply
// answers with every slot, "[result,0,result,...]", 0 where no result came yet. A result
// that comes after that is refused and reaches the page as script.
class VLRBatchReply {
  public:
    explicit VLRBatchReply(std::shared_ptr<platform::ScriptMessageReply> reply);
    VLRBatchReply(const VLRBatchReply&) = delete;
    VLRBatchReply& operator=(const VLRBatchReply&) = delete;

    // Any thread. `text` is one result, "[status,message,keep]"; it is taken unless the
    // reply has answered already, in which case it is left as it was and false returned.
    bool fill(std::size_t slot, std::string& text);
    // Main thread; later calls do nothing.
    void answer();

  private:
    std::mutex mutex_;
    std::shared_ptr<platform::ScriptMessageReply> reply_;  // empty once answered
    std::vector<std::string> slots_;
};

}  // namespace vellora
