/*
 * Looks up a command's route and emits the one signal for that route, passing the command on;
 * lower-pane commands are first made relative to the first lower-pane identifier.
 */
#include "ui/command_router.h"

namespace ui {

void CommandRouter::run(int command) {
    using core::CommandRoute;
    const CommandRoute route = core::route_of(command);
    // While a render runs, every command but stop-render is dropped here, before any signal.
    if (rendering_ && route != CommandRoute::stop_render) return;
    switch (route) {
        case CommandRoute::navigation: Q_EMIT navigation(command); break;
        case CommandRoute::edit: Q_EMIT edit(command); break;
        case CommandRoute::options: Q_EMIT option(command); break;
        case CommandRoute::panes: Q_EMIT pane(command); break;
        case CommandRoute::file: Q_EMIT file(command); break;
        case CommandRoute::marker: Q_EMIT marker(command); break;
        case CommandRoute::help: Q_EMIT help(command); break;
        case CommandRoute::about: Q_EMIT about(); break;
        case CommandRoute::zoom: Q_EMIT zoom(command); break;
        case CommandRoute::stop_render: Q_EMIT stopRender(); break;
        case CommandRoute::space_toggle: Q_EMIT spaceToggle(); break;
        case CommandRoute::toolbar: Q_EMIT toolbar(command); break;
        case CommandRoute::grid: Q_EMIT grid(command); break;
        // The lower-pane signal gets an offset: lower_pane_first itself becomes 0, the identifier
        // after it 1.
        case CommandRoute::lower_pane: Q_EMIT lowerPane(command - core::cmd::lower_pane_first); break;
        // Second-instance and unrouted commands emit nothing.
        case CommandRoute::second_instance:
        case CommandRoute::none: break;
    }
}

}  // namespace ui
