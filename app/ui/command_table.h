#pragma once

// The commands one part of the program runs, each identifier with its action.

#include <functional>
#include <map>

namespace ui {

class CommandTable {
public:
    using Action = std::function<void()>;
    void add(int command, Action action) { actions_[command] = std::move(action); }
    bool contains(int command) const { return actions_.contains(command); }
    // False when the command is not in the table.
    bool run(int command) const {
        auto found = actions_.find(command);
        if (found == actions_.end()) return false;
        found->second();
        return true;
    }

private:
    std::map<int, Action> actions_;
};

}  // namespace ui
