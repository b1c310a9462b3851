/*
 * Settings dialog with one number field for the internal clock's timer period, filled from the
 * stored period; applying stores the period the engine returns and writes the internal-clock rows.
 */
#include "ui/internal_clock_dialog.h"

#include <QFormLayout>

#include "core/settings.h"
#include "trvmix32.h"

namespace ui {

InternalClockDialog::InternalClockDialog(Application& app)
        : SettingsDialog(app, "internalClockDialog", tr("Internal Clock")) {
    QFormLayout* form = group(tr("Timer"));
    period_ = numberField("timerPeriod", core::timer_period_range, settings().timfreq);
    form->addRow(tr("Period (ms)"), period_);
}

void InternalClockDialog::apply() {
    core::Settings& s = settings();
    // The engine keeps the period within what the timer can do.
    s.timfreq = static_cast<std::int16_t>(trvSetTimerFreq(static_cast<std::uint32_t>(*period_->value())));
    // Runs after the store, so the rows written hold the engine's period.
    write_settings_rows(app(), core::rows_internal_clock);
}

}  // namespace ui
