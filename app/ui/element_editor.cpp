#include "ui/element_editor.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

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
    layout->addWidget(element_);
    layout->addWidget(list_);
    showSounds();
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto& entries = sounds_.entries();
        if (row >= 0 && static_cast<std::size_t>(row) < entries.size())
            Q_EMIT soundChosen(entries[static_cast<std::size_t>(row)].sound);
    });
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
