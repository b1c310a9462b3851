#include "ui/toolbar_pane.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ui {

ToolbarPane::ToolbarPane(QWidget* parent) : QWidget(parent), mode_(new QLabel), position_(new QLabel) {
    setObjectName("toolbarPane");
    setFixedHeight(pane_height);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    mode_->setObjectName("mode");
    position_->setObjectName("position");
    QFont big = position_->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    position_->setFont(big);
    mode_->setFont(big);
    mode_->setFrameShape(QFrame::Panel);
    mode_->setFrameShadow(QFrame::Sunken);
    mode_->setMinimumWidth(64);
    mode_->setAlignment(Qt::AlignCenter);
    position_->setFrameShape(QFrame::Panel);
    position_->setFrameShadow(QFrame::Sunken);
    position_->setMinimumWidth(160);
    position_->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(mode_);
    layout->addWidget(position_);
    layout->addStretch(1);
}

void ToolbarPane::showMode(const QString& mode) { mode_->setText(mode); }
void ToolbarPane::showPosition(const QString& position) { position_->setText(position); }
void ToolbarPane::command(int command) { Q_EMIT commandReceived(command); }

}  // namespace ui
