/*
 * Turns property changes made inside an animations block into timed animations on the views. The
 * setters report through alphaChanged and frameChanged to record, which adds to the innermost open
 * capture; animate then makes one group from that capture, with one timer and one completion. A
 * group ends through finish when its timer fires, or through memberLost when newer changes have
 * replaced all its members. Everything lives in one shared ClockState without locks.
 */
#include "platform/ui/AnimationClock.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/View.h"

namespace vellora::platform {
namespace {

struct Change {
    // Used once the block has run, when the view may be gone; address only serves to recognize the
    // view while recording.
    std::weak_ptr<View> view;
    const View* address;
    AnimatedProperty property;
    double fromAlpha = 0;
    double toAlpha = 0;
    Rect fromFrame;
    Rect toFrame;
};

struct Capture {
    std::vector<Change> changes;
};

struct Group {
    std::function<void(bool)> completion;
    std::vector<std::pair<std::weak_ptr<View>, AnimatedProperty>> members;
    int live = 0;  // members not replaced yet
    bool interrupted = false;
    std::unique_ptr<Timer> timer;
};

struct ClockState {
    // These point at Capture objects on the stack of running animate calls, so each must be popped
    // before its call ends.
    std::vector<Capture*> captures;  // innermost animations block last
    std::map<std::uint64_t, Group> groups;
    std::uint64_t nextId = 1;
};

ClockState& clock() {
    static ClockState state;
    return state;
}

}  // namespace

double AnimationClock::now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void AnimationClock::animate(double seconds, std::function<void()> animations,
                             std::function<void(bool finished)> completion) {
    Capture capture;
    auto& captures = clock().captures;
    // A nested animate adds its own capture, so its changes join its own group and not the outer
    // one.
    captures.push_back(&capture);
    try {
        if (animations) {
            animations();
        }
    } catch (...) {
        // Without this, later changes would be recorded into a capture that no longer exists. No
        // group is made and the completion is not called.
        clock().captures.pop_back();
        throw;
    }
    captures.pop_back();

    // Written this way round so that NaN also counts as no duration.
    if (!(seconds > 0)) {
        for (const auto& c : capture.changes) {
            if (auto view = c.view.lock()) {
                // record leaves running animations alone inside a block, so they are removed here;
                // otherwise an old one would go on drawing over the new value.
                if (auto replaced = view->removeAnimation(c.property)) {
                    memberLost(*replaced);
                }
            }
        }
        MainQueue::post([completion = std::move(completion)] {
            if (completion) {
                completion(true);
            }
        });
        return;
    }

    auto& state = clock();
    const std::uint64_t id = state.nextId++;
    // The reference stays valid while memberLost erases other groups, since map entries do not
    // move.
    Group& group = state.groups[id];
    group.completion = std::move(completion);
    const double start = now();
    const double scale = Timer::timeScale();
    for (const auto& c : capture.changes) {
        auto view = c.view.lock();
        if (!view) {
            continue;  // gone, or not held by a shared_ptr: nothing to draw
        }
        ViewAnimation animation;
        animation.property = c.property;
        animation.fromAlpha = c.fromAlpha;
        animation.toAlpha = c.toAlpha;
        animation.fromFrame = c.fromFrame;
        animation.toFrame = c.toFrame;
        animation.startTime = start;
        animation.duration = seconds;
        animation.timeScale = scale;
        animation.groupId = id;
        group.members.emplace_back(view, c.property);
        // Counted per view and property; record keeps one entry for each. A block without changes
        // leaves this at 0 and still completes after its duration.
        ++group.live;
        if (auto replaced = view->replaceAnimation(animation)) {
            memberLost(*replaced);
        }
    }
    const auto interval = std::chrono::milliseconds(std::llround(seconds * 1000));
    // 0.25 seconds become 250 ms. The callback holds the id and not the group, so finish can look
    // up whether it still exists.
    group.timer = std::make_unique<Timer>(interval, false, [id] { finish(id); });
}

// A member of a group was replaced by a newer change of the same property.
void AnimationClock::memberLost(std::uint64_t id) {
    // A group animating alpha and frame starts with live at 2. Losing alpha leaves 1, and finish
    // later reports false; losing frame as well brings it to 0 and ends the group here.
    auto& groups = clock().groups;
    auto it = groups.find(id);
    if (it == groups.end()) {
        return;
    }
    it->second.interrupted = true;
    if (--it->second.live > 0) {
        return;
    }
    // Nothing of it is left on screen: end it now rather than after its duration.
    auto completion = std::move(it->second.completion);
    groups.erase(it);
    if (completion) {
        // Posted, because this runs in the middle of a property change or of animate's loop, where
        // a completion could start further changes.
        MainQueue::post([completion = std::move(completion)] { completion(false); });
    }
}

void AnimationClock::finish(std::uint64_t id) {
    auto& groups = clock().groups;
    auto it = groups.find(id);
    if (it == groups.end()) {
        return;
    }
    // Taken out before the completion runs, which may start new animations. The
    // group's timer dies with it; it is the one firing now, which Timer allows.
    Group group = std::move(it->second);
    groups.erase(it);
    for (const auto& [weakView, property] : group.members) {
        if (auto view = weakView.lock()) {
            // The id goes along because a newer group may by now animate the same property.
            view->removeAnimation(property, id);
        }
    }
    if (group.completion) {
        group.completion(!group.interrupted);
    }
}

void AnimationClock::record(View& view, AnimatedProperty property, double fromAlpha, double toAlpha,
                            const Rect& fromFrame, const Rect& toFrame) {
    Change change;
    change.property = property;
    change.fromAlpha = fromAlpha;
    change.toAlpha = toAlpha;
    change.fromFrame = fromFrame;
    change.toFrame = toFrame;
    auto& captures = clock().captures;
    if (captures.empty()) {
        // A plain change makes any running animation of that property obsolete.
        if (auto replaced = view.removeAnimation(property)) {
            memberLost(*replaced);
        }
        return;
    }
    auto& changes = captures.back()->changes;
    for (auto& c : changes) {
        // Repeated changes merge, keeping the first start and the last end: alpha 1 to 0.5 and
        // then 0.5 to 0 becomes 1 to 0.
        if (c.address == &view && c.property == change.property) {
            c.toAlpha = change.toAlpha;
            c.toFrame = change.toFrame;
            return;
        }
    }
    change.view = view.weak_from_this();
    change.address = &view;
    changes.push_back(change);
}

std::size_t AnimationClock::pendingCount() {
    // Calls without a duration never form a group, so they are not counted.
    return clock().groups.size();
}

void AnimationClock::cancelAll() {
    // Emptied before the views are touched; the timers and completions go when the local map does.
    // nextId runs on, so old ids are not used again.
    auto groups = std::move(clock().groups);
    clock().groups.clear();
    for (auto& [id, group] : groups) {
        for (const auto& [weakView, property] : group.members) {
            if (auto view = weakView.lock()) {
                view->removeAnimation(property, id);
            }
        }
    }
}

void AnimationClock::alphaChanged(View& view, double from, double to) {
    // Alpha and frame share one record; the property tells which pair of values counts, and the
    // other is filler.
    record(view, AnimatedProperty::Alpha, from, to, {}, {});
}

void AnimationClock::frameChanged(View& view, const Rect& from, const Rect& to) {
    record(view, AnimatedProperty::Frame, 0, 0, from, to);
}

}  // namespace vellora::platform
