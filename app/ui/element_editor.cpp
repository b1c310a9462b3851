#include "ui/element_editor.h"

#include <QFileInfo>
#include <QListWidget>
#include <QVBoxLayout>

namespace ui {

ElementEditor::ElementEditor(const core::SoundList& sounds, QWidget* parent)
        : QWidget(parent), sounds_(sounds), list_(new QListWidget) {
    setObjectName("elementEditor");
    setFixedHeight(pane_height);
    list_->setObjectName("soundList");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list_);
    showSounds();
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto& entries = sounds_.entries();
        if (row >= 0 && static_cast<std::size_t>(row) < entries.size())
            Q_EMIT soundChosen(entries[static_cast<std::size_t>(row)].sound);
    });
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
