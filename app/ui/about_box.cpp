/*
 * Builds the about dialog, kept above other windows by its flags: the program's name as a heading,
 * a line with the engine's version, and an OK button that accepts the dialog.
 */
#include "ui/about_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "core/strings.h"
#include "trvmix32.h"

namespace ui {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName("aboutBox");
    const QString name = QString::fromUtf8(core::text::program_name.data());
    setWindowTitle(name);
    auto* title = new QLabel(QStringLiteral("<h2>%1</h2>").arg(name));
    title->setAlignment(Qt::AlignCenter);
    // The engine version is shown as its high bits, a dot, and its low byte as two hex digits with
    // a leading zero, so a value of 0x105 would read 1.05.
    auto* version = new QLabel(tr("Multitrack audio editor and mixer\nEngine version %1.%2")
                                   .arg(trvVersion() >> 8)
                                   .arg(trvVersion() & 0xFF, 2, 16, QChar('0')));
    version->setAlignment(Qt::AlignCenter);
    // The caption comes from the shared button captions with its size passed, so it needs no
    // terminating null.
    auto* ok = new QPushButton(QString::fromUtf8(core::caption(core::Button::ok).data(), static_cast<qsizetype>(core::caption(core::Button::ok).size())));
    ok->setObjectName("ok");
    // As the default button it is pressed by Enter, and the focus puts keys on it at once.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(version);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    ok->setFocus();
}

}  // namespace ui
