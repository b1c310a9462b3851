/*
 * Shows the stored lock and drop-out times in milliseconds. On apply it writes them to the
 * settings, passes them to the engine and saves the locking rows of the settings.
 */
#include "ui/locking_time_dialog.h"

#include <QFormLayout>

#include "core/engine_setup.h"
#include "core/settings.h"
#include "trvmix32.h"

namespace ui {

LockingTimeDialog::LockingTimeDialog(Application& app) : SettingsDialog(app, "lockingTimeDialog", tr("Locking Time")) {
    const core::Settings& s = settings();
    QFormLayout* form = group(tr("Incoming time code"));
    lock_time_ = numberField("lockTime", core::lock_time_range, s.locking);
    drop_out_ = numberField("dropOutTime", core::drop_out_range, s.dropout);
    form->addRow(tr("Lock after (ms)"), lock_time_);
    form->addRow(tr("Stop after a drop-out of (ms)"), drop_out_);
}

void LockingTimeDialog::apply() {
    core::Settings& s = settings();
    s.locking = static_cast<std::uint32_t>(*lock_time_->value());
    trvSetLockTime(s.locking);
    const auto drop_out = static_cast<std::uint32_t>(*drop_out_->value());
    // The drop-out time is kept in the settings only when the engine returns zero; any other code
    // is shown as an engine error and the previous value stays.
    if (std::int32_t code = trvSetDropOutTime(drop_out); code != 0)
        core::show_engine_error(prompter(), code);
    else
        s.dropout = drop_out;
    write_settings_rows(app(), core::rows_locking);
}

}  // namespace ui
