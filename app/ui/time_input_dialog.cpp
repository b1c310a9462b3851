#include "ui/time_input_dialog.h"

#include <QFormLayout>

namespace ui {
namespace {

QString form_of(std::uint32_t code) {
    namespace f = core::format_code;
    switch (code) {
        case f::milliseconds: return QObject::tr("milliseconds");
        case f::samples: return QObject::tr("samples");
        case f::bytes: return QObject::tr("bytes");
        case f::smpte: return QObject::tr("hh:mm:ss:frames");
        case f::midi: return QObject::tr("bars:beats:divisions");
        default: return QObject::tr("hh:mm:ss:hundredths");
    }
}

}  // namespace

TimeInputDialog::TimeInputDialog(core::Prompter& prompter, const QString& title, const core::TimeFormat& format,
                                 std::uint32_t ms, QWidget* parent)
        : EntryDialog(prompter, "timeInputDialog", title, parent), format_(format), ms_(ms) {
    field_ = new QLineEdit(QString::fromStdString(core::time_text(format.code, ms)));
    field_->setObjectName("timeField");
    field_->setMinimumWidth(field_->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00:000")) + 16);
    checkOnAccept(field_, [this] { return core::time_from_text(format_, field_->text().toStdString()).has_value(); });
    QFormLayout* form = group(tr("Time"));
    form->addRow(form_of(format.code), field_);
}

void TimeInputDialog::apply() { ms_ = *core::time_from_text(format_, field_->text().toStdString()); }

}  // namespace ui
