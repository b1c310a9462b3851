/*
 * The Format option dialog: a radio group of six display formats whose ids are the format codes,
 * plus three number fields for the MIDI format's tempo, beats per bar and divisions per beat.
 * apply stores all four values in the settings and passes the three MIDI values to the engine
 * through trvSetMidi. It then writes the format rows to the settings file.
 */
#include "ui/time_format_dialog.h"

#include <QButtonGroup>
#include <QFormLayout>

#include "core/settings.h"
#include "core/time_text.h"
#include "trvmix32.h"

namespace ui {

TimeFormatDialog::TimeFormatDialog(Application& app) : SettingsDialog(app, "timeFormatDialog", tr("Format")) {
    namespace code = core::format_code;
    const core::Settings& s = settings();
    const std::array<Choice, 6> choices{{
        {"milliseconds", tr("Milliseconds"), code::milliseconds},
        {"samples", tr("Samples"), code::samples},
        {"bytes", tr("Bytes"), code::bytes},
        {"smpte", tr("SMPTE (hours:minutes:seconds:frames)"), code::smpte},
        {"clock", tr("Hours:minutes:seconds:hundredths"), code::clock},
        {"midi", tr("MIDI (bars:beats:divisions)"), code::midi},
    }};
    // The initially checked format is read through core::time_format(s), not taken from disform
    // directly.
    formats_ = choiceGroup(tr("Show times in"), choices, static_cast<int>(core::time_format(s).code));

    QFormLayout* midi = group(tr("MIDI format"));
    tempo_ = numberField("tempo", core::tempo_range, s._tempo_);
    beats_per_bar_ = numberField("beatsPerBar", core::beats_per_bar_range, s._bpm___);
    divisions_per_beat_ = numberField("divisionsPerBeat", core::divisions_per_beat_range, s._bpmdiv);
    midi->addRow(tr("Tempo (beats per minute)"), tempo_);
    midi->addRow(tr("Beats per bar"), beats_per_bar_);
    midi->addRow(tr("Divisions per beat"), divisions_per_beat_);
}

void TimeFormatDialog::apply() {
    core::Settings& s = settings();
    // checkedId gives back the format code that was used as the button's id.
    s.disform = static_cast<std::int16_t>(formats_->checkedId());
    // Each value is narrowed to its 16-bit setting; the fields' ranges bound what can be typed.
    s._tempo_ = static_cast<std::int16_t>(*tempo_->value());
    s._bpm___ = static_cast<std::int16_t>(*beats_per_bar_->value());
    s._bpmdiv = static_cast<std::int16_t>(*divisions_per_beat_->value());
    // The engine receives the values just stored, converted to unsigned 16-bit, so the engine and
    // the settings agree.
    trvSetMidi(static_cast<std::uint16_t>(s._tempo_), static_cast<std::uint16_t>(s._bpm___),
               static_cast<std::uint16_t>(s._bpmdiv));
    write_settings_rows(app(), core::rows_format);
}

}  // namespace ui
