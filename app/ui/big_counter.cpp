/*
 * Builds a tool window holding one centred label in large bold fixed-pitch digits, and sets its
 * text to each formatted position handed in.
 */
#include "ui/big_counter.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ui {

BigCounter::BigCounter(QWidget* parent) : QWidget(parent, Qt::Tool), digits_(new QLabel) {
    setObjectName("bigCounter");
    setWindowTitle(tr("Counter"));
    digits_->setObjectName("digits");
    // The TypeWriter hint lets Qt fall back to a fixed-pitch font, so the digits keep their width.
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(48);
    font.setBold(true);
    digits_->setFont(font);
    digits_->setAlignment(Qt::AlignCenter);
    digits_->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(digits_);
}

void BigCounter::showPosition(const QString& position) { digits_->setText(position); }

}  // namespace ui
