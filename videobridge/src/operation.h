#pragma once

// The progress of the running operation: the caller's progress callback,
// which trvAviSaveCallback reports to. One operation runs at a time.

#include <cstdint>

#include "trvmix32.h"

namespace trvavi {

enum class ProgressKind : std::int32_t { saving = 0, converting = 1 };

// Shows the caller's progress window while it lives and reports to it.
class ProgressReport {
public:
    ProgressReport(TrvAviProgressProc callback, ProgressKind kind);
    ~ProgressReport();
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // Reports how far the work has come when the percentage changed (a
    // negative count is no news); false once the user cancelled.
    bool advance(std::int64_t done, std::int64_t total);

private:
    int percent_ = -1;
    bool going_on_ = true;
};

// The percentage to the running operation's callback: 0 to go on, or
// trv_avi_user_abort once the user cancelled.
std::int32_t report_percentage(std::int32_t percentage);

}  // namespace trvavi
