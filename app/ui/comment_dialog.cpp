/*
 * Builds a dialog with an editable text field that starts with the given text above OK and Cancel;
 * text() reads back whatever the field holds.
 */
#include "ui/comment_dialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ui {

CommentDialog::CommentDialog(const QString& title, const QString& text, QWidget* parent)
        : QDialog(parent), field_(new QPlainTextEdit(text)) {
    setObjectName("commentDialog");
    setWindowTitle(title);
    field_->setObjectName("commentText");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    // Stretch 1 gives the text field all the extra height when the dialog grows.
    layout->addWidget(field_, 1);
    layout->addWidget(buttons);
    resize(420, 260);
}

QString CommentDialog::text() const { return field_->toPlainText(); }

}  // namespace ui
