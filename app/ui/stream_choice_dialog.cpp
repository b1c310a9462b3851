/*
 * Lists a video file's streams in a one-column table whose cells are both checkable and editable,
 * so one place serves to drop streams and to rename them. The constructor fills one row per name.
 * names() and selection() read the rows back in the same order, so their indexes match those of
 * the vectors passed in.
 */
#include "ui/stream_choice_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

StreamChoiceDialog::StreamChoiceDialog(const std::vector<std::string>& names, const std::vector<bool>& selection,
                                       QWidget* parent)
    : QDialog(parent), table_(new QTableWidget(static_cast<int>(names.size()), 1)) {
    setObjectName("streamChoiceDialog");
    setWindowTitle(tr("Streams"));
    table_->setObjectName("streams");
    table_->setHorizontalHeaderLabels({tr("Stream")});
    table_->horizontalHeader()->setStretchLastSection(true);
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto* item = new QTableWidgetItem(QString::fromStdString(names[i]));
        // ItemIsEditable allows in-place renaming; ItemIsUserCheckable adds the check box.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        // If selection is shorter than names, the extra rows start unchecked; extra selection
        // entries are ignored.
        item->setCheckState(i < selection.size() && selection[i] ? Qt::Checked : Qt::Unchecked);
        table_->setItem(static_cast<int>(i), 0, item);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(buttons);
}

std::vector<std::string> StreamChoiceDialog::names() const {
    std::vector<std::string> names;
    // Returns the text as edited; every row has an item because the constructor set one per row.
    for (int row = 0; row < table_->rowCount(); ++row) names.push_back(table_->item(row, 0)->text().toStdString());
    return names;
}

std::vector<bool> StreamChoiceDialog::selection() const {
    std::vector<bool> selection;
    for (int row = 0; row < table_->rowCount(); ++row)
        selection.push_back(table_->item(row, 0)->checkState() == Qt::Checked);
    return selection;
}

}  // namespace ui
