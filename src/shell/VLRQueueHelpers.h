#pragma once

#include <deque>
#include <optional>

namespace vellora {

// First-in-first-out helpers on a std::deque (push at the back, take from the front), as
// the command queue uses them.

template <typename T, typename U>
void vlr_enqueue(std::deque<T>& queue, U&& element) {
    queue.push_back(std::forward<U>(element));
}

template <typename T>
const T* vlr_queueHead(const std::deque<T>& queue) {
    return queue.empty() ? nullptr : &queue.front();
}

template <typename T>
std::optional<T> vlr_dequeue(std::deque<T>& queue) {
    if (queue.empty()) {
        return std::nullopt;
    }
    std::optional<T> head(std::move(queue.front()));
    queue.pop_front();
    return head;
}

// Takes from the front, like vlr_dequeue.
template <typename T>
std::optional<T> vlr_pop(std::deque<T>& queue) {
    return vlr_dequeue(queue);
}

}  // namespace vellora
