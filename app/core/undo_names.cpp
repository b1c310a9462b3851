/*
 * Pairs the engine's undo and redo with the names of the changes. changed records a name with the
 * table's fingerprint and drops the redo names. step moves a name between done_ and undone_ only
 * when the current table's fingerprint matches the one stored with it. labelled shows a name only
 * while the table still matches.
 */
#include "core/undo_names.h"

#include <cstring>

#include "core/element_edits.h"
#include "core/strings.h"
#include "trvmix32.h"

namespace core {
namespace {

constexpr std::uint32_t can_undo = 1;
constexpr std::uint32_t can_redo = 2;
constexpr std::size_t names_kept = 32;  // more than the engine keeps snapshots
constexpr std::size_t persistent_bytes = 64;

// FNV-1a.
void mix_in(std::uint64_t& hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
}

}  // namespace

std::uint64_t table_fingerprint() {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (TrvElemRecord e : read_elements()) {
        // Clearing the selection and real-time bits keeps selecting from changing the fingerprint.
        e.flags = static_cast<std::uint16_t>(e.flags & ~(trv_flag_selected | trv_flag_real_time));
        mix_in(hash, &e, persistent_bytes);
        const std::uint32_t sound = e.sound;
        // The sound is mixed in again on its own as a 32-bit value.
        mix_in(hash, &sound, sizeof sound);
    }
    return hash;
}

void UndoNames::keep(std::vector<Change>& changes, Change change) {
    // At 32 entries the oldest name is dropped.
    if (changes.size() == names_kept) changes.erase(changes.begin());
    changes.push_back(std::move(change));
}

void UndoNames::changed(std::string_view name) {
    keep(done_, {std::string(name), table_fingerprint()});
    // A new change makes every redo name stale.
    undone_.clear();
}

std::int32_t UndoNames::undo() { return step(false); }
std::int32_t UndoNames::redo() { return step(true); }

std::int32_t UndoNames::step(bool redo) {
    std::vector<Change>& from = redo ? undone_ : done_;
    std::vector<Change>& to = redo ? done_ : undone_;
    const std::int32_t direction = redo ? 1 : 0;
    // When the engine reports nothing to do, the call goes straight to it and the names stay as
    // they are.
    if ((trvUndoRedoStatus() & (redo ? can_redo : can_undo)) == 0) return trvUndoRedo(direction);
    // The match is checked before the engine steps, because a name belongs to the table as it
    // stands now.
    const bool named = !from.empty() && from.back().table == table_fingerprint();
    const std::string name = named ? from.back().name : std::string();
    // On an engine error both lists stay as they were.
    if (std::int32_t code = trvUndoRedo(direction); code != 0) return code;
    // An unnamed undo leaves done_ in place. An unnamed redo clears undone_, whose names no longer
    // line up.
    if (named)
        from.pop_back();
    else if (redo)
        from.clear();  // undone before a change the names do not know
    // An unnamed step still pushes an empty name with the new fingerprint, so the other list keeps
    // its place.
    keep(to, {name, table_fingerprint()});
    return 0;
}

std::string UndoNames::labelled(std::string_view item, const std::vector<Change>& changes) {
    std::string text(item);
    if (!changes.empty() && !changes.back().name.empty() && changes.back().table == table_fingerprint())
        text += " " + changes.back().name;
    return text;
}

std::string UndoNames::undo_item() const { return labelled(text::undo_item, done_); }
std::string UndoNames::redo_item() const { return labelled(text::redo_item, undone_); }

}  // namespace core
