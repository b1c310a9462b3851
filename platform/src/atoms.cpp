/*
 * Hands out reference-counted atoms from 0xC000 up for strings of 1 to 255 characters, matched
 * without regard to letter case. All entries live in one process-wide table guarded by a mutex,
 * and a slot is free whenever its count is zero. add reuses a live atom with the same text and
 * raises its count; otherwise it takes the lowest free slot. remove lowers the count and frees the
 * slot at zero, so a later add can hand the same atom out for other text.
 */
#include "platform/atoms.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace platform::atoms {
namespace {

// Atoms below this value are never issued, and entry_of rejects them, so 0 can mean failure or
// none.
constexpr Atom first_atom = 0xC000;
constexpr std::size_t atom_count = 0x10000 - first_atom;
constexpr std::size_t max_length = 255;

struct Entry {
    std::string text;
    unsigned references = 0;
};

struct Table {
    std::mutex mutex;
    std::array<Entry, atom_count> entries;
};

Table& table() {
    static Table t;
    return t;
}

// Compares character by character with std::tolower, so strings of different lengths never match.
bool same_text(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A slot with no references counts as no atom, so a removed atom looks the same as one never
// issued.
Entry* entry_of(Table& t, Atom atom) {
    if (atom < first_atom) return nullptr;
    Entry& e = t.entries[atom - first_atom];
    return e.references ? &e : nullptr;
}

// Scans every slot on each lookup; the first live match wins.
Atom find_locked(Table& t, std::string_view text) {
    for (std::size_t i = 0; i < atom_count; ++i)
        if (t.entries[i].references && same_text(t.entries[i].text, text)) return static_cast<Atom>(first_atom + i);
    return 0;
}

}  // namespace

Atom add(std::string_view text) {
    if (text.empty() || text.size() > max_length) return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // The stored text keeps the spelling of the add that created the slot; a later add in another
    // case only raises the count.
    if (Atom existing = find_locked(t, text)) {
        ++t.entries[existing - first_atom].references;
        return existing;
    }
    for (std::size_t i = 0; i < atom_count; ++i) {
        if (t.entries[i].references == 0) {
            t.entries[i] = {std::string(text), 1};
            return static_cast<Atom>(first_atom + i);
        }
    }
    // Reached only when every slot is in use.
    return 0;
}

Atom find(std::string_view text) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // The table is locked even for empty text, which finds nothing.
    return text.empty() ? 0 : find_locked(t, text);
}

std::optional<std::string> name(Atom atom) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (Entry* e = entry_of(t, atom)) return e->text;
    return std::nullopt;
}

bool remove(Atom atom) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Entry* e = entry_of(t, atom);
    if (!e) return false;
    // Clearing the text frees its memory, and the zero count marks the slot as free.
    if (--e->references == 0) e->text.clear();
    return true;
}

}  // namespace platform::atoms
