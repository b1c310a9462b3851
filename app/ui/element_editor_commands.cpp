#include "ui/element_editor_commands.h"

#include <string>

#include "core/element_editing.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "core/value_checks.h"
#include "trvmix32.h"
#include "ui/application.h"
#include "ui/grid_pane.h"
#include "ui/main_window.h"

namespace ui {

ElementEditorCommands::ElementEditorCommands(Application& app) : QObject(&app), app_(app) {}

std::optional<core::ElementEditing> ElementEditorCommands::currentEditing() const {
    TrvElemRecord element{};
    const std::int32_t index = app_.currentElement();
    if (index < 0 || trvGetElemInfo(&element, index) != 0) return std::nullopt;
    return core::ElementEditing(element, app_.syncPoint(), core::sound_length_of(element.sound),
                                app_.state().settings.workfrq);
}

void ElementEditorCommands::typeLimit(bool right) {
    auto editing = currentEditing();
    if (!editing) return;
    const std::uint32_t now = right ? editing->right_limit() : editing->left_limit();
    const auto typed = app_.prompter().choose_time(right ? core::text::right_limit_title : core::text::left_limit_title,
                                                   core::time_format(app_.state().settings), now);
    if (!typed) return;
    right ? editing->set_right_limit(*typed) : editing->set_left_limit(*typed);
    write(*editing);
}

void ElementEditorCommands::typeFineOffset(bool end) {
    auto editing = currentEditing();
    if (!editing) return;
    const std::uint32_t frequency = app_.state().settings.workfrq;
    const core::OffsetRange range = end ? core::fine_end_range(frequency) : core::fine_start_range(frequency);
    const std::int16_t now = end ? editing->element().fine_end : editing->element().fine_start;
    const std::string_view title = end ? core::text::right_offset_title : core::text::left_offset_title;
    for (std::string initial = std::to_string(now);;) {
        const auto typed = app_.prompter().ask_text(title, initial);
        if (!typed) return;
        const auto samples = core::accept_number(*typed, range.low, range.high);
        if (samples && (end ? editing->set_fine_end(*samples) : editing->set_fine_start(*samples))) break;
        app_.prompter().ask(core::text::value_range_text(range.low, range.high), core::Buttons::ok);
        initial = *typed;
    }
    write(*editing);
}

void ElementEditorCommands::write(const core::ElementEditing& editing) {
    const std::int32_t index = app_.currentElement();
    if (!core::write_element(app_.prompter(), index, editing.element())) return;
    app_.setSyncPoint(editing.sync_point());
    app_.window().gridPane()->refresh();
    Q_EMIT app_.currentElementChanged(index);
}

}  // namespace ui
