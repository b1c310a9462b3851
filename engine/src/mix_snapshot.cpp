#include "mix_snapshot.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "elements.h"
#include "engine.h"
#include "kernel.h"
#include "platform/memory.h"
#include "sample_convert.h"

namespace trv {

bool AutomationList::applies_to(std::size_t track, std::int16_t filter_track) const {
    return enable && !events.empty() && (filter_track == -1 || filter_track == static_cast<std::int16_t>(track)) &&
           track / 8 < track_bits.size() && (track_bits[track / 8] >> (track % 8) & 1);
}

}  // namespace trv

namespace trv::snapshot {
namespace {

// The part of a record that decides what an element plays: all but its
// flags and the run-time bytes the kernel no longer uses.
struct VoiceKey {
    std::array<std::byte, 64> bytes{};
    std::uint32_t sound = 0;
    std::uint32_t real_end = 0;

    explicit VoiceKey(const TrvElemRecord& record) : sound(record.sound), real_end(record.real_end) {
        TrvElemRecord copy = record;
        copy.flags = 0;
        std::memcpy(bytes.data(), &copy, bytes.size());
    }
    auto operator<=>(const VoiceKey&) const = default;
};

std::shared_ptr<const Sound> sound_of(std::uint32_t handle) {
    auto sound = std::make_shared<Sound>();
    platform::memory::Locked record{handle};
    if (!record || record.bytes().size() < sizeof(TrvSoundRecord)) return sound;
    const auto* r = record.as<TrvSoundRecord>();
    sound->path.assign(r->working_path, strnlen(r->working_path, sizeof r->working_path));
    sound->format = r->format;
    sound->bytes_per_10ms = r->bytes_per_10ms;
    sound->usable = SampleLayout::of(r->format).supported() && r->format.samples_per_second != 0;
    return sound;
}

// The voices of the last copy, by what their elements play; each is handed
// to at most one element of the new copy, null when none plays the same.
class VoicePool {
public:
    explicit VoicePool(const Elements* previous) {
        if (!previous)
            return;
        for (const Element& element : *previous) voices_.emplace(VoiceKey(element.record), element.voice);
    }
    std::shared_ptr<kernel::Voice> take(const TrvElemRecord& record) {
        auto found = voices_.find(VoiceKey(record));
        if (found == voices_.end()) return nullptr;
        std::shared_ptr<kernel::Voice> voice = std::move(found->second);
        voices_.erase(found);
        return voice;
    }

private:
    std::multimap<VoiceKey, std::shared_ptr<kernel::Voice>> voices_;
};

// The element table, with the voices of unchanged elements carried over from
// the previous copy; `fresh` gets the elements with new voices.
std::shared_ptr<const Elements> copy_elements(Engine& e, const Elements* previous, Elements* fresh = nullptr) {
    auto elements = std::make_shared<Elements>();
    std::lock_guard lock(e.model.element_mutex);
    if (!e.model.element_table) return elements;
    platform::memory::Locked table{e.model.element_table};
    if (!table) return elements;
    const std::span<const TrvElemRecord> records(table.as<TrvElemRecord>(), element_count(e));
    elements->reserve(records.size());
    VoicePool voices(previous);
    std::map<std::uint32_t, std::shared_ptr<const Sound>> sounds;
    for (const TrvElemRecord& record : records) {
        const std::uint32_t handle = record.sound;  // a packed field: copied, never bound to a reference
        auto& sound = sounds[handle];
        if (!sound) sound = sound_of(handle);
        std::shared_ptr<kernel::Voice> voice = voices.take(record);
        const bool carried = voice != nullptr;
        if (!carried) voice = std::make_shared<kernel::Voice>();
        elements->push_back({record, sound, std::move(voice)});
        if (!carried && fresh) fresh->push_back(elements->back());
    }
    return elements;
}

void publish(Engine& e, std::shared_ptr<const Elements> elements) {
    auto mix = std::make_shared<Mix>();
    mix->elements = std::move(elements);
    mix->settings = e.settings;
    mix->automation = e.model.automation;
    mix->equaliser = e.model.equaliser;
    mix->aux = e.model.aux;
    e.model.published.publish(std::move(mix));
}

}  // namespace

void Publication::publish(std::shared_ptr<const Mix> mix) {
    std::lock_guard lock(writer_);
    current_.store(mix.get());
    if (owner_) retired_.push_back(std::move(owner_));
    owner_ = std::move(mix);
    const Mix* held = held_.load();
    std::erase_if(retired_, [held](const auto& old) { return old.get() != held; });
}

std::shared_ptr<const Mix> Publication::latest() const {
    std::lock_guard lock(writer_);
    return owner_;
}

void Publication::collect() {
    std::lock_guard lock(writer_);
    const Mix* held = held_.load();
    std::erase_if(retired_, [held](const auto& old) { return old.get() != held; });
}

// The reader announces the copy it takes, then checks it is still the
// newest: a publish that raced with the announcement keeps the copy alive
// until the next collect sees it released.
Publication::Hold::Hold(Publication& publication) : publication_(publication) {
    const Mix* mix = publication_.current_.load();
    for (;;) {
        publication_.held_.store(mix);
        const Mix* again = publication_.current_.load();
        if (again == mix) break;
        mix = again;
    }
    mix_ = mix;
}

Publication::Hold::~Hold() { publication_.held_.store(nullptr); }

MixEdit::MixEdit(Engine& e) : e_(e), lock_(e.model.element_mutex) { ++e.model.edit_depth; }

MixEdit::~MixEdit() {
    if (--e_.model.edit_depth == 0) publish_elements(e_);
}

void publish_elements(Engine& e) {
    std::shared_ptr<const Mix> last = e.model.published.latest();
    Elements fresh;
    std::shared_ptr<const Elements> elements = copy_elements(e, last ? last->elements.get() : nullptr, &fresh);
    // The new voices that play soon open here, not in the refill.
    e.refill_helper.prepare_soon(e, fresh, e.settings);
    publish(e, std::move(elements));
}

void publish_settings(Engine& e) {
    std::shared_ptr<const Mix> last = e.model.published.latest();
    publish(e, last ? last->elements : copy_elements(e, nullptr));
}

Element lone_element(const TrvElemRecord& record) {
    return {record, sound_of(record.sound), std::make_shared<kernel::Voice>()};
}

std::shared_ptr<const Mix> with_fresh_voices(const Mix& mix) {
    auto elements = std::make_shared<Elements>(*mix.elements);
    for (Element& element : *elements) element.voice = std::make_shared<kernel::Voice>();
    auto copy = std::make_shared<Mix>(mix);
    copy->elements = std::move(elements);
    return copy;
}

}  // namespace trv::snapshot
