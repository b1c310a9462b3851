#include "ui/lower_pane_host.h"

#include <QVBoxLayout>

namespace ui {

LowerPaneHost::LowerPaneHost(QWidget* parent) : QWidget(parent) {
    setObjectName("lowerPaneHost");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setVisible(false);
}

void LowerPaneHost::registerPane(int command, Factory factory) { factories_[command] = std::move(factory); }

bool LowerPaneHost::open(int command) {
    auto found = factories_.find(command);
    if (found == factories_.end()) return false;
    close();
    pane_ = found->second(this);
    layout()->addWidget(pane_);
    current_ = command;
    setVisible(true);
    Q_EMIT paneChanged(current_);
    return true;
}

void LowerPaneHost::close() {
    if (!pane_) return;
    // The pane may be the one asking for another (a double click in it):
    // it goes once its event is handled.
    layout()->removeWidget(pane_);
    pane_->hide();
    pane_->deleteLater();
    pane_ = nullptr;
    current_ = 0;
    setVisible(false);
    Q_EMIT paneChanged(0);
}

}  // namespace ui
