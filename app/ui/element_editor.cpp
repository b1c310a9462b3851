#include "ui/element_editor.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include "core/grid_geometry.h"
#include "trvmix32.h"

namespace ui {

ElementEditor::ElementEditor(const core::SoundList& sounds, QWidget* parent)
        : QWidget(parent), sounds_(sounds), list_(new QListWidget), element_(new QLabel) {
    setObjectName("elementEditor");
    setFixedHeight(pane_height);
    list_->setObjectName("soundList");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    element_->setObjectName("currentElement");
    auto* top = new QHBoxLayout;
    top->addWidget(element_, 1);
    const struct {
        int id;
        QString text;
        std::function<void()> pressed;
    } typing[] = {
        {left_limit, tr("Left..."), [this] { Q_EMIT limitTypingRequested(false); }},
        {right_limit, tr("Right..."), [this] { Q_EMIT limitTypingRequested(true); }},
        {left_offset, tr("Left Offset..."), [this] { Q_EMIT fineOffsetRequested(false); }},
        {right_offset, tr("Right Offset..."), [this] { Q_EMIT fineOffsetRequested(true); }},
    };
    for (const auto& t : typing) {
        auto* button = new QPushButton(t.text);
        button->setObjectName(QStringLiteral("elementEditor%1").arg(t.id));
        connect(button, &QPushButton::clicked, this, t.pressed);
        buttons_[t.id] = button;
        top->addWidget(button);
    }
    layout->addLayout(top);
    layout->addWidget(list_);
    showSounds();
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto& entries = sounds_.entries();
        if (row >= 0 && static_cast<std::size_t>(row) < entries.size())
            Q_EMIT soundChosen(entries[static_cast<std::size_t>(row)].sound);
    });
}

QAbstractButton* ElementEditor::button(int id) const {
    const auto found = buttons_.find(id);
    return found == buttons_.end() ? nullptr : found->second;
}

void ElementEditor::showElement(qint32 element) {
    TrvElemRecord e{};
    if (element < 0 || trvGetElemInfo(&e, element) != 0) {
        element_->setText(tr("The element of the current sound"));
        return;
    }
    const std::uint32_t start = e.start, end = core::timeline_end(e);
    element_->setText(tr("Mix element %1 on track %2, from %3 ms to %4 ms")
                          .arg(element + 1)
                          .arg(e.track + 1)
                          .arg(start)
                          .arg(end));
}

void ElementEditor::showSounds() {
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const core::SoundList::Entry& entry : sounds_.entries()) {
        const QString path = QString::fromStdString(entry.name);
        auto* item = new QListWidgetItem(QFileInfo(path).fileName(), list_);
        item->setToolTip(path);
    }
    const auto current = sounds_.current_index();
    list_->setCurrentRow(current ? static_cast<int>(*current) : -1);
}

}  // namespace ui
