/*
 * Keeps the running operation's progress callback in one global, set by ProgressReport's
 * constructor and cleared by its destructor, so report_percentage can reach it without a handle.
 * Events 0, 1 and 2 open, close and move the progress window, and a callback answering 0 to a
 * position means the user cancelled.
 */
#include "operation.h"

#include <algorithm>

#include "trvavi32.h"

namespace trvavi {
namespace {

constexpr std::int32_t event_open = 0;
constexpr std::int32_t event_close = 1;
constexpr std::int32_t event_position = 2;

TrvAviProgressProc running = nullptr;

}  // namespace

ProgressReport::ProgressReport(TrvAviProgressProc callback, ProgressKind kind) {
    running = callback;
    if (running) running(event_open, static_cast<std::int32_t>(kind), 0);
}

ProgressReport::~ProgressReport() {
    if (running) running(event_close, 0, 0);
    running = nullptr;
}

bool ProgressReport::advance(std::int64_t done, std::int64_t total) {
    if (done < 0) return going_on_;
    // For example, 3 of 4 seconds is 75; with an unknown total, every percentage is 0.
    const int percent = total > 0 ? static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100)) : 0;
    // A repeated percentage is not sent, and nothing is sent after a cancel.
    if (percent == percent_ || !going_on_) return going_on_;
    percent_ = percent;
    going_on_ = report_percentage(percent) == 0;
    return going_on_;
}

std::int32_t report_percentage(std::int32_t percentage) {
    // Without a callback, nobody can cancel.
    if (!running || running(event_position, 0, percentage) != 0) return 0;
    return trv_avi_user_abort;
}

}  // namespace trvavi
