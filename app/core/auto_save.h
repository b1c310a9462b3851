#pragma once

// The auto-save clock: counts the minutes since the last auto-save.

namespace core {

class AutoSaveCounter {
public:
    // Minutes between saves (`so_stim`); less than 1 counts as 1.
    explicit AutoSaveCounter(int interval_minutes = 5);
    void set_interval(int interval_minutes);

    // Called once a minute. True when a save is due: the count has reached
    // the interval and nothing is busy (render, recording, a modal dialog).
    // A busy minute still counts, so the save comes at the first free
    // minute. The count starts again after a save is due.
    bool tick(bool busy);
    void restart() { minutes_ = 0; }
    int minutes() const { return minutes_; }
    int interval() const { return interval_; }

private:
    int interval_;
    int minutes_ = 0;
};

}  // namespace core
