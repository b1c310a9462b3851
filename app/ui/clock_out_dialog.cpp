/*
 * Shows the five low clock-out flag bits as check boxes; on apply it writes the checked ones back
 * into the settings' flags, hands the flags to the engine and saves the clock-out rows.
 */
#include "ui/clock_out_dialog.h"

#include <QCheckBox>
#include <QFormLayout>

#include "core/settings.h"
#include "trvmix32.h"

namespace ui {

ClockOutDialog::ClockOutDialog(Application& app) : SettingsDialog(app, "clockOutDialog", tr("MIDI Out Clock")) {
    // In the order of their bits, from bit 0.
    const std::array<std::pair<QString, QString>, 5> boxes{{
        {"sendTimeCode", tr("Send MIDI time code")},
        {"sendClock", tr("Send MIDI clock")},
        {"noTickAtStart", tr("No clock tick with Start or Continue")},
        {"alwaysStart", tr("Always send Start, never Continue")},
        {"sendSongPosition", tr("Send the song position before starting")},
    }};
    QFormLayout* form = group(tr("While the program is the master clock"));
    for (std::size_t bit = 0; bit < flags_.size(); ++bit) {
        // Each box starts from its own bit: with bit 2 of the stored flags set, the third box
        // starts ticked.
        flags_[bit] = checkBox(boxes[bit].first, boxes[bit].second, (settings().mocflag >> bit) & 1);
        form->addRow(flags_[bit]);
    }
}

void ClockOutDialog::apply() {
    core::Settings& s = settings();
    // The mask (1 << 5) - 1 = 0x1F clears the five shown bits, so an unchecked box turns its bit
    // off.
    int flags = s.mocflag & ~((1 << flags_.size()) - 1);  // bits this dialog does not show stay
    for (std::size_t bit = 0; bit < flags_.size(); ++bit)
        if (flags_[bit]->isChecked()) flags |= 1 << bit;
    s.mocflag = static_cast<std::int16_t>(flags);
    // The signed settings value goes to the engine as unsigned with the same bit pattern.
    trvSetClockOutFlags(static_cast<std::uint16_t>(s.mocflag));
    write_settings_rows(app(), core::rows_clock_out);
}

}  // namespace ui
