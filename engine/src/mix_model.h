#pragma once

// The mix as the application edits it: registered sounds, the element
// table, automation, equaliser and buses, and the copy of it the kernel plays.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "aux_sends.h"
#include "equaliser.h"
#include "mix_snapshot.h"
#include "platform/handles.h"
#include "sounds.h"

namespace trv {

struct MixModel {
    std::array<std::uint32_t, max_sounds> sounds{};
    std::uint32_t sound_count = 0;
    // (old, new) sound handle pairs of the last re-check of changed sound
    // files; the application reads them after trv_notify_sounds_changed.
    std::array<std::uint32_t, 2 * max_sounds> recheck_pairs{};

    platform::Handle element_table = 0;  // 0 while the mix has no elements
    std::recursive_mutex element_mutex;
    // What the kernel plays: the newest copy of the model, and the automation
    // list the application installed last.
    snapshot::Publication published;
    std::uint32_t edit_depth = 0;  // nested snapshot::MixEdit scopes
    std::shared_ptr<const AutomationList> automation = std::make_shared<AutomationList>();
    std::uint32_t mix_changed = 0;
    std::uint32_t changed_begin = 0xFFFFFFFF;
    std::uint32_t changed_end = 0;

    // Parts of the model that published copies of the mix share.
    std::shared_ptr<const eq::Settings> equaliser = std::make_shared<const eq::Settings>();
    std::shared_ptr<const aux::Settings> aux = std::make_shared<const aux::Settings>();
};

}  // namespace trv
