/*
 * Keeps the engine's registered sounds with their names, the current sound and that sound's
 * template element. `refresh` rebuilds the list from the engine's slots and then runs `select`,
 * which checks membership and rebuilds the template through `make_template`. `placed` copies the
 * template to a new start and track. `set_template` is the only way edits to the template are
 * kept, and those edits last only until the next `select` or `refresh`.
 */
#include "core/sound_list.h"

#include <algorithm>

#include "core/sounds.h"
#include "trvmix32.h"

namespace core {
void SoundList::refresh() {
    entries_.clear();
    // Slots are asked in order from 0. The first slot that returns 0 ends the list.
    for (std::uint32_t slot = 0; std::uint32_t sound = trvGetWaveInfo(slot); ++slot)
        entries_.push_back({sound, sound_name(sound)});
    // Reselecting the kept sound also rebuilds its template, so edits made with `set_template` are
    // lost. A sound no longer listed falls back to 0, which clears both the current sound and the
    // template.
    if (!select(current_)) select(0);
}

std::optional<std::size_t> SoundList::current_index() const {
    if (!current_) return std::nullopt;
    auto found = std::ranges::find(entries_, current_, &Entry::sound);
    if (found == entries_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - entries_.begin());
}

bool SoundList::select(std::uint32_t sound) {
    // 0 is always accepted and means that no sound is current.
    if (sound && std::ranges::find(entries_, sound, &Entry::sound) == entries_.end()) return false;
    current_ = sound;
    make_template();
    return true;
}

std::optional<TrvElemRecord> SoundList::placed(std::uint32_t start, std::uint16_t track, bool real_time) const {
    if (!template_) return std::nullopt;
    TrvElemRecord element = *template_;
    // The length is kept while the element moves. For example, start 1000 and end 5000 placed at
    // 20000 gives end 24000, and `real_end` follows `end`.
    const std::uint32_t length = element.end - element.start;
    element.start = start;
    element.end = start + length;
    element.real_end = element.end;
    element.track = track;
    if (real_time) element.flags = static_cast<std::uint16_t>(element.flags | trv_flag_real_time);
    return element;
}

bool SoundList::set_template(const TrvElemRecord& element) {
    // With no current sound, `current_` is 0, so this check also rejects an element whose sound
    // field is 0.
    if (!current_ || element.sound != current_) return false;
    template_ = element;
    return true;
}

void SoundList::make_template() {
    template_.reset();
    if (!current_) return;
    TrvElemRecord element{};
    // The engine takes the first sound for 0: only a current sound is asked.
    if (trvInitEditElem(&element, current_, 0) != 0) template_ = element;
}

}  // namespace core
