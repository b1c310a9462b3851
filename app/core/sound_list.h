#pragma once

// The registered sounds of the mix by name, in sound table order, and the
// current sound among them: the one the sound commands and the insert tool
// work on, with its template element.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trv_records.h"

namespace core {

class SoundList {
public:
    struct Entry {
        std::uint32_t sound = 0;
        std::string name;
    };

    // Reads the registered sounds again; the current sound stays when it is
    // still registered, else none is current.
    void refresh();
    const std::vector<Entry>& entries() const { return entries_; }

    // 0 when none.
    std::uint32_t current() const { return current_; }
    // Its place in the list, nothing when none is current.
    std::optional<std::size_t> current_index() const;
    // Makes a listed sound (or none: 0) current; false for a sound not listed.
    bool select(std::uint32_t sound);
    // The element the current sound is placed as: all of it, at 0 on track 0,
    // flat envelopes. Nothing when no sound is current.
    std::optional<TrvElemRecord> template_element() const { return template_; }
    // The template element as the element editor changed it; false, and
    // nothing changes, when it is not an element of the current sound.
    bool set_template(const TrvElemRecord& element);
    // The template element moved to `start` on `track`, marked for real-time
    // play when asked. Nothing when no sound is current.
    std::optional<TrvElemRecord> placed(std::uint32_t start, std::uint16_t track, bool real_time) const;

private:
    void make_template();

    std::vector<Entry> entries_;
    std::uint32_t current_ = 0;
    std::optional<TrvElemRecord> template_;
};

}  // namespace core
