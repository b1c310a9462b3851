#pragma once

// The element clipboard of Cut, Copy, Paste and Multi Paste: copies of
// elements that outlive the mix they came from, each naming its sound by
// the file the user gave, so a paste into another mix registers what that
// mix lacks.

#include <cstdint>
#include <string>
#include <vector>

#include "core/element_commands.h"
#include "trv_records.h"

namespace core {

// Multi Paste: how many copies of the clipboard, each `interval` ms after
// the one before.
struct MultiPasteValues {
    std::uint32_t copies = 2;
    std::uint32_t interval = 0;
    bool operator==(const MultiPasteValues&) const = default;
};
inline constexpr std::uint32_t multi_paste_most = 100;

class ElementClipboard {
public:
    // The selected elements of the grid's tracks, locked ones too, with the
    // active track at the time of the copy.
    static ElementClipboard of_selection(std::uint16_t active_track);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    // From the earliest start to the latest end.
    std::uint32_t span() const;

    // The clipboard placed `copies` times (at most multi_paste_most) from
    // `position` on, each copy `interval` ms after the one before and moved
    // by as many tracks as the active track moved since the copy; unlocked.
    // Elements that would land outside tracks 0 .. 127 or past the end of
    // time are left out. Sounds the mix does not know are registered first;
    // the elements of a sound that cannot be are left out and its name is
    // listed.
    struct Pasting {
        TableChange change;
        std::vector<std::string> unregistered;
    };
    Pasting paste(std::uint32_t position, std::uint16_t active_track, const MultiPasteValues& times = {1, 0}) const;

private:
    struct Entry {
        TrvElemRecord record;  // its start counted from the clipboard's start
        std::size_t sound;     // in sounds_
    };
    // The sound handles of the names, 0 for those that cannot be registered.
    std::vector<std::uint32_t> registered_sounds(std::vector<std::string>& unregistered) const;

    std::vector<Entry> entries_;
    std::vector<std::string> sounds_;
    std::uint16_t active_track_ = 0;
};

}  // namespace core
