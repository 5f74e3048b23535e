#include "platform/dispatch/Timer.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/dispatch/RunGuarded.h"

namespace vellora::platform {
namespace {

std::atomic<double> gTimeScale{1.0};

}  // namespace

void Timer::setTimeScale(double scale) {
    gTimeScale = scale > 0 ? scale : 1.0;
}

double Timer::timeScale() {
    return gTimeScale;
}

Timer::Timer(std::chrono::milliseconds interval, bool repeats, std::function<void()> fire)
    : fire_(std::move(fire)), repeats_(repeats) {
    const auto scaled = std::llround(static_cast<double>(interval.count()) * gTimeScale.load());
    sourceId_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max(0LL, scaled)),
                                   &Timer::onFire, this, nullptr);
}

Timer::~Timer() {
    invalidate();
}

void Timer::invalidate() {
    if (sourceId_ != 0) {
        g_source_remove(sourceId_);
        sourceId_ = 0;
    }
}

int Timer::onFire(void* data) {
    auto* self = static_cast<Timer*>(data);
    if (!self->repeats_) {
        // GLib drops the source when we return G_SOURCE_REMOVE; forget its id first
        // so the handler may destroy the timer safely.
        self->sourceId_ = 0;
    }
    const bool repeats = self->repeats_;
    const auto fire = self->fire_;  // the handler may destroy the timer
    runGuarded("timer", fire);
    return repeats ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace vellora::platform
