/*
 * Shows a progress dialog whose caption, text, bar and cancel button all follow the ProgressState
 * given to showState(). The Cancel button and Esc both go to reject(), which never closes the
 * window. It only sets a flag while cancelling is allowed, and takeCancel() reads and clears that
 * flag.
 */
#include "ui/progress_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/prompts.h"

namespace ui {

ProgressWindow::ProgressWindow(QWidget* parent)
    : QDialog(parent), text_(new QLabel), bar_(new QProgressBar), cancel_(new QPushButton) {
    setObjectName("progressWindow");
    const std::string_view caption = core::caption(core::Button::cancel);
    cancel_->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    cancel_->setObjectName("cancel");
    text_->setObjectName("text");
    bar_->setMinimumWidth(320);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignCenter);
}

void ProgressWindow::showState(const platform::ui::ProgressState& state) {
    setWindowTitle(QString::fromStdString(state.caption));
    text_->setText(QString::fromStdString(state.text));
    text_->setVisible(!state.text.empty());
    // A total and percent both zero give a busy bar with no end.
    if (state.total == 0 && state.percent == 0) {
        bar_->setRange(0, 0);  // no end known: a moving bar
    } else {
        bar_->setRange(0, 100);
        // Percent is capped at the bar's end, so 130 shows as 100.
        bar_->setValue(static_cast<int>(std::min<std::uint32_t>(state.percent, 100)));
    }
    cancel_->setVisible(state.cancel_allowed);
}

// The flag is cleared as it is read, so each cancel is reported once.
bool ProgressWindow::takeCancel() {
    const bool cancelled = cancelled_;
    cancelled_ = false;
    return cancelled;
}

void ProgressWindow::reject() {
    // Without a visible Cancel button, Esc does nothing at all.
    if (cancel_->isVisible()) cancelled_ = true;  // the operation ends itself and closes the window
}

}  // namespace ui
