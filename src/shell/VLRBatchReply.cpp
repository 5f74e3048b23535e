/*
 * Gathers results by slot and joins them into one JSON array; moving the reply out under the mutex
 * closes the batch, so a concurrent fill either lands in the array or is refused.
 */
#include "shell/VLRBatchReply.h"

namespace vellora {

VLRBatchReply::VLRBatchReply(std::shared_ptr<platform::ScriptMessageReply> reply)
    : reply_(std::move(reply)) {
}

bool VLRBatchReply::fill(std::size_t slot, std::string& text) {
    const std::lock_guard lock(mutex_);
    if (!reply_) {
        return false;
    }
    if (slots_.size() <= slot) {
        slots_.resize(slot + 1);
    }
    slots_[slot] = std::move(text);
    return true;
}

void VLRBatchReply::answer() {
    std::shared_ptr<platform::ScriptMessageReply> reply;
    std::vector<std::string> slots;
    {
        // Held only for the handover, so joining and answering never block fill.
        const std::lock_guard lock(mutex_);
        reply = std::move(reply_);
        slots.swap(slots_);
    }
    if (!reply) {
        return;
    }
    // Two brackets, then each slot with a comma: "[1]" and an empty slot reserve 2 + 4 + 2 = 8 for
    // the 7 characters of "[[1],0]".
    std::size_t size = 2;
    for (const auto& slot : slots) {
        size += slot.empty() ? 2 : slot.size() + 1;
    }
    std::string text;
    text.reserve(size);
    text += '[';
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += slots[i].empty() ? std::string_view("0") : std::string_view(slots[i]);
    }
    text += ']';
    reply->answer(std::move(text));
}

}  // namespace vellora
