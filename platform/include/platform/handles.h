#pragma once

// 32-bit handles for every object that packed records and exported C
// interfaces carry as a handle. A handle encodes its kind, a slot index and a
// generation, so a zero, stale or foreign handle is recognised and refused
// instead of being followed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

using Handle = std::uint32_t;

enum class HandleKind : std::uint8_t {
    Memory = 1,
    Window = 2,
    File = 3,
    Mmio = 4,
    Module = 5,
    Procedure = 6,
    Timer = 7,
    Device = 8,
    MidiDevice = 9,
};

namespace handle_bits {
inline constexpr unsigned kind_shift = 28;
inline constexpr unsigned generation_shift = 20;
inline constexpr std::uint32_t index_mask = (1u << generation_shift) - 1;
inline constexpr std::uint32_t generation_mask = 0xFF;
}  // namespace handle_bits

constexpr HandleKind kind_of(Handle h) { return static_cast<HandleKind>(h >> handle_bits::kind_shift); }

// A table of objects addressed by handles of one kind. Thread-safe; objects
// are shared so a lookup stays valid while another thread removes the entry.
template <class T>
class HandleTable {
public:
    explicit HandleTable(HandleKind kind) : kind_(kind) {}

    Handle add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= handle_bits::index_mask) return 0;
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back({});
        }
        Slot& slot = slots_[index];
        slot.object = std::move(object);
        return encode(index, slot.generation);
    }

    std::shared_ptr<T> get(Handle h) const {
        std::lock_guard lock(mutex_);
        const Slot* slot = find(h);
        return slot ? slot->object : nullptr;
    }

    std::shared_ptr<T> remove(Handle h) {
        std::lock_guard lock(mutex_);
        Slot* slot = const_cast<Slot*>(find(h));
        if (!slot) return nullptr;
        auto object = std::move(slot->object);
        slot->object.reset();
        slot->generation = (slot->generation + 1) & handle_bits::generation_mask;
        free_.insert(free_.begin(), decode_index(h));  // freed slots queue up: a stale handle stays recognisable longer
        return object;
    }

    bool contains(Handle h) const { return get(h) != nullptr; }

    template <class Fn>
    void for_each(Fn&& fn) const {
        std::vector<std::pair<Handle, std::shared_ptr<T>>> live;
        {
            std::lock_guard lock(mutex_);
            for (std::uint32_t i = 0; i < slots_.size(); ++i)
                if (slots_[i].object) live.emplace_back(encode(i, slots_[i].generation), slots_[i].object);
        }
        for (auto& [h, object] : live) fn(h, *object);
    }

private:
    struct Slot {
        std::shared_ptr<T> object;
        std::uint32_t generation = 1;
    };

    Handle encode(std::uint32_t index, std::uint32_t generation) const {
        return (static_cast<std::uint32_t>(kind_) << handle_bits::kind_shift) |
               (generation << handle_bits::generation_shift) | (index + 1);
    }
    static std::uint32_t decode_index(Handle h) { return (h & handle_bits::index_mask) - 1; }

    const Slot* find(Handle h) const {
        if (h == 0 || kind_of(h) != kind_ || (h & handle_bits::index_mask) == 0) return nullptr;
        std::uint32_t index = decode_index(h);
        if (index >= slots_.size()) return nullptr;
        const Slot& slot = slots_[index];
        std::uint32_t generation = (h >> handle_bits::generation_shift) & handle_bits::generation_mask;
        return slot.object && slot.generation == generation ? &slot : nullptr;
    }

    HandleKind kind_;
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
};

}  // namespace platform
