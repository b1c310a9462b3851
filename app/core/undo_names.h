#pragma once

// Undo and Redo with the names of the changes they take back or bring
// again, for the Edit menu ("Undo Paste", "Redo Move"). The engine keeps the
// snapshots; each name is kept with a fingerprint of the element table the
// change left, so after a change the program did not name (an undo point
// taken elsewhere) the plain item shows instead of a wrong name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The element table's persistent part, the selection and preview bits left
// out (selecting is no change of the mix).
std::uint64_t table_fingerprint();

class UndoNames {
public:
    // A change of that name was made after its undo point.
    void changed(std::string_view name);
    // The engine's undo and redo, keeping the names in step; the engine's
    // code (0 also when there was nothing to do).
    std::int32_t undo();
    std::int32_t redo();

    // The menu items' texts with their mnemonics: "&Undo Paste", or "&Undo".
    std::string undo_item() const;
    std::string redo_item() const;

private:
    struct Change {
        std::string name;  // empty when the program did not name it
        std::uint64_t table;  // the table it left
    };
    std::int32_t step(bool redo);
    static void keep(std::vector<Change>& changes, Change change);
    // The item, with the name of the last change when the table is still as
    // that change left it.
    static std::string labelled(std::string_view item, const std::vector<Change>& changes);

    std::vector<Change> done_;
    std::vector<Change> undone_;
};

}  // namespace core
