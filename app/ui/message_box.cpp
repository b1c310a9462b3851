/*
 * Builds a modal box with centred, mouse-selectable text and one push button per member of the
 * given set, each captioned from core::caption. A click records its button in answer_ and accepts.
 * Esc or closing goes through reject(), which puts back the set's safe answer. The first button is
 * the default, so Enter picks it.
 */
#include "ui/message_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

#include "core/strings.h"

namespace ui {
namespace {

QString caption_of(core::Button b) {
    const std::string_view c = core::caption(b);
    // The size is passed explicitly, so the caption's string_view need not end in a null.
    return QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
}

}  // namespace

MessageBox::MessageBox(const QString& text, core::Buttons set, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(core::text::program_name.data(), core::text::program_name.size()));
    auto* label = new QLabel(text);
    label->setObjectName("text");
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* row = new QHBoxLayout;
    const auto buttons = core::buttons_of(set);
    // answer_ starts as the safe answer, so a box closed without any click still reports that
    // answer.
    escape_ = core::safe_answer(set);
    answer_ = escape_;
    for (core::Button b : buttons) {
        auto* button = new QPushButton(caption_of(b));
        button->setObjectName(caption_of(b));
        button->setAutoDefault(true);
        if (b == buttons.front()) button->setDefault(true);
        // b is captured by value, so each button records its own Button.
        connect(button, &QPushButton::clicked, this, [this, b] {
            answer_ = b;
            accept();
        });
        row->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(row);
    setModal(true);
}

void MessageBox::reject() {
    answer_ = escape_;
    QDialog::reject();
}

}  // namespace ui
