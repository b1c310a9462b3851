/*
 * Counts minutes toward an auto-save and reports when one is due; any interval below one minute is
 * raised to one.
 */
#include "core/auto_save.h"

#include <algorithm>

namespace core {

AutoSaveCounter::AutoSaveCounter(int interval_minutes) : interval_(std::max(interval_minutes, 1)) {}

void AutoSaveCounter::set_interval(int interval_minutes) { interval_ = std::max(interval_minutes, 1); }

bool AutoSaveCounter::tick(bool busy) {
    // Capping at interval_ lets busy minutes wait without the count growing: with interval 5, a
    // busy sixth minute keeps 5.
    minutes_ = std::min(minutes_ + 1, interval_);
    if (busy || minutes_ < interval_) return false;
    minutes_ = 0;
    return true;
}

}  // namespace core
