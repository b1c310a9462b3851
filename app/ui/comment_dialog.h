#pragma once

// A comment of several lines: the project's comment.

#include <QDialog>

class QPlainTextEdit;

namespace ui {

class CommentDialog : public QDialog {
    Q_OBJECT
public:
    CommentDialog(const QString& title, const QString& text, QWidget* parent = nullptr);
    QString text() const;

private:
    QPlainTextEdit* field_;
};

}  // namespace ui
