/*
 * Offers the time code frame rates as a radio group whose ids are the index stored in the
 * settings. apply saves the chosen index, hands its frame count to the engine through trvSetSmpte,
 * and writes the time code rows.
 */
#include "ui/time_code_dialog.h"

#include <QButtonGroup>

#include "core/engine_setup.h"
#include "core/settings.h"
#include "trvmix32.h"

namespace ui {
namespace {

constexpr std::int16_t rate_count = 4;
constexpr std::int16_t default_rate = 1;  // 25 frames, what an unknown index stands for

}  // namespace

TimeCodeDialog::TimeCodeDialog(Application& app) : SettingsDialog(app, "timeCodeDialog", tr("Time Code")) {
    std::vector<Choice> choices;
    // Labels and object names come from time_code_frames(index), so each button's id matches the
    // rate it shows.
    for (std::int16_t index = 0; index < rate_count; ++index) {
        const int frames = core::time_code_frames(index);
        choices.push_back({QStringLiteral("frames%1").arg(frames), tr("%1 frames per second").arg(frames), index});
    }
    const std::int16_t chosen = settings().mtcform;
    // A stored index outside 0 to 3 is shown as default_rate.
    rates_ = choiceGroup(tr("Frame rate"), choices, chosen >= 0 && chosen < rate_count ? chosen : default_rate);
}

void TimeCodeDialog::apply() {
    core::Settings& s = settings();
    // checkedId is the chosen button's id, which is the index itself.
    s.mtcform = static_cast<std::int16_t>(rates_->checkedId());
    // The engine gets the frame count, not the index, e.g. 25 for index 1.
    trvSetSmpte(core::time_code_frames(s.mtcform));
    write_settings_rows(app(), core::rows_time_code);
}

}  // namespace ui
