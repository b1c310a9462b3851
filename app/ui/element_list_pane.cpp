/*
 * Lists the mix's elements as table rows and keeps two things matched both ways: the table's row
 * selection and the elements' selected flags. showElements reads the elements and builds rows in
 * the chosen order. It then fills the cells in place and selects the rows whose selected flag is
 * set. The table's signals are blocked during this, so the reselection does not come back as a
 * user edit. A selection the user makes goes through onSelectionChanged to select_exactly. rows_
 * maps each table row to its element index, and elementAt and rowOf translate between the two. The
 * order is chosen by the radio buttons or by a header click, and both paths go through sortBy.
 */
#include "ui/element_list_pane.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <ranges>

#include "core/element_edits.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/time_text.h"
#include "ui/hover_help.h"

namespace ui {
namespace {

// One control id with the text of its help line; help_texts is searched by id.
struct Control {
    int id;
    const char* help;
};
// The help line's text for each control of the pane.
constexpr Control help_texts[] = {
    {ElementListPane::list, "Mix elements: click, Shift or Ctrl click to select, double click to edit"},
    {ElementListPane::edit_button, "Edit the current Mix element"},
    {ElementListPane::by_positions, "Sort the Mix elements by positions"},
    {ElementListPane::by_sources, "Sort the Mix elements by sources"},
    {ElementListPane::by_tracks, "Sort the Mix elements by tracks"},
};

// An id with no entry gets an empty help text.
QString help_of(int control) {
    const auto found = std::ranges::find(help_texts, control, &Control::id);
    return found == std::end(help_texts) ? QString() : QString::fromLatin1(found->help);
}

// The flags leave out Qt::ItemIsEditable, so cells can be selected but not edited. Cells are left
// aligned unless another alignment is given.
QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(alignment);
    return item;
}

// Lists of different lengths never match. Otherwise each pair is compared on index, start, track,
// length and sound. Levels and flags are not compared, so a change only in those keeps the
// existing items.
bool same_elements(const std::vector<core::ElementRow>& a, const std::vector<core::ElementRow>& b) {
    return std::ranges::equal(a, b, [](const core::ElementRow& x, const core::ElementRow& y) {
        return x.index == y.index && x.start == y.start && x.track == y.track && x.length == y.length &&
               x.sound == y.sound;
    });
}

}  // namespace

ElementListPane::ElementListPane(const core::ProgramState& state, QWidget* parent)
        : QWidget(parent),
          state_(state),
          table_(new QTableWidget),
          sort_(new QButtonGroup(this)),
          help_(new HoverHelp(this)) {
    connect(help_, &HoverHelp::helpRequested, this, &ElementListPane::helpRequested);
    setObjectName("elementListPane");
    setFixedHeight(pane_height);
    table_->setObjectName("elementTable");
    // Column order follows the Column enum. flags_column is the last column, so the count is
    // flags_column + 1.
    table_->setColumnCount(flags_column + 1);
    table_->setHorizontalHeaderLabels({tr("Position"), tr("Sound"), tr("Track"), tr("Length"), tr("Levels"),
                                       tr("Flags")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(18);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(sound_column, QHeaderView::Stretch);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &ElementListPane::onSelectionChanged);
    // cellDoubleClicked also passes the column, which is ignored here. A row outside rows_ maps to
    // -1 and makes no request.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        if (const int element = elementAt(row); element >= 0) Q_EMIT editRequested(element);
    });
    // Clicking the Position, Sound or Track header sorts as the matching radio button does. The
    // other headers do nothing.
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == position_column) sortBy(core::ElementOrder::position);
        if (column == sound_column) sortBy(core::ElementOrder::sound);
        if (column == track_column) sortBy(core::ElementOrder::track);
    });

    auto* buttons = new QVBoxLayout;
    edit_ = new QPushButton(tr("Edit"));
    edit_->setObjectName("editElement");
    connect(edit_, &QPushButton::clicked, this, &ElementListPane::editCurrent);
    buttons->addWidget(edit_);
    watchHelp(edit_, edit_button);
    const std::pair<int, QString> orders[] = {
        {by_positions, tr("Positions")}, {by_sources, tr("Sources")}, {by_tracks, tr("Tracks")}};
    for (const auto& [id, label] : orders) {
        auto* choice = new QRadioButton(label);
        // The object name is built from the translated label, for example sortPositions for the
        // untranslated text.
        choice->setObjectName(QStringLiteral("sort%1").arg(label));
        sort_->addButton(choice, id);
        buttons->addWidget(choice);
        watchHelp(choice, id);
    }
    buttons->addStretch();
    // The Positions button is checked to match order_'s starting value.
    sort_->button(by_positions)->setChecked(true);
    connect(sort_, &QButtonGroup::idClicked, this,
            [this](int id) { sortBy(static_cast<core::ElementOrder>(id - by_positions)); });
    // The help is watched on the viewport, where the mouse is when it is over the rows.
    watchHelp(table_->viewport(), list);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    // The table is filled once at construction, in the default position order.
    showElements();
}

// edit_button is not in the sort group. Every other id is looked up in the group, and QButtonGroup
// gives null for an unknown id.
QAbstractButton* ElementListPane::button(int id) const { return id == edit_button ? edit_ : sort_->button(id); }

int ElementListPane::elementAt(int row) const {
    // Rows outside rows_ give -1, and so does -1 when there is no current row.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)].index : -1;
}

int ElementListPane::rowOf(int element) const {
    // The first row listing the element is returned, found by a linear search.
    const auto found = std::ranges::find(rows_, element, &core::ElementRow::index);
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void ElementListPane::sortBy(core::ElementOrder order) {
    order_ = order;
    // Checking the button here keeps the radio buttons matched when a header click changes the
    // order.
    sort_->button(by_positions + static_cast<int>(order))->setChecked(true);
    showElements();
}

void ElementListPane::showElements() {
    const std::vector<TrvElemRecord> elements = core::read_elements();
    std::vector<core::ElementRow> rows = core::element_rows(elements, order_, core::sound_name);
    // The blocker stops the refill and reselection from emitting itemSelectionChanged. Without it,
    // onSelectionChanged would write the selection back as a user edit.
    const QSignalBlocker quiet(table_);
    // The contents are cleared only when the listed elements differ. When only flags or levels
    // changed, fillRow reuses the items and sets just the text that differs.
    if (!same_elements(rows, rows_)) table_->clearContents();
    rows_ = std::move(rows);
    table_->setRowCount(static_cast<int>(rows_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) fillRow(row, rows_[static_cast<std::size_t>(row)]);
    showSelection();
    table_->viewport()->update();
}

void ElementListPane::fillRow(int row, const core::ElementRow& element) {
    // The time format is read from the settings on every fill, so a format change shows at the
    // next refill.
    const std::uint32_t format = core::time_format(state_.settings).code;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const std::size_t track = element.track;
    const QString texts[] = {
        QString::fromStdString(core::time_text(format, element.start)),
        QString::fromStdString(element.sound),
        QString::fromStdString(state_.tracks.names[track]),
        QString::fromStdString(core::time_text(format, element.length)),
        QStringLiteral("%1 > %2").arg(element.start_level).arg(element.end_level),
        QString::fromStdString(core::flag_letters(element.flags)),
    };
    for (int column = 0; column <= flags_column; ++column) {
        const QString& text = texts[column];
        QTableWidgetItem* item = table_->item(row, column);
        // A missing cell is created with numbers right aligned and the sound and track names left
        // aligned. An existing cell gets new text only when its text differs.
        if (!item) {
            const bool number = column != sound_column && column != track_column;
            table_->setItem(row, column, cell(text, number ? right : Qt::AlignLeft | Qt::AlignVCenter));
        }
        else if (item->text() != text) {
            item->setText(text);
        }
    }
}

// The rows of the selected elements are the table's selection.
void ElementListPane::showSelection() {
    QItemSelection selection;
    const int last_column = table_->columnCount() - 1;
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        if ((rows_[static_cast<std::size_t>(row)].flags & trv_flag_selected) == 0) continue;
        // Each flagged row is selected from column 0 to the last column, so the whole row is
        // selected.
        selection.select(table_->model()->index(row, 0), table_->model()->index(row, last_column));
    }
    QItemSelectionModel* model = table_->selectionModel();
    // When the selection already matches, it is left alone. Otherwise ClearAndSelect replaces it.
    if (model->selection() == selection) return;
    model->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ElementListPane::onSelectionChanged() {
    // The element index of every selected row goes to select_exactly. A result of 0 emits nothing;
    // any other result emits selectionEdited.
    std::vector<std::int32_t> chosen;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        chosen.push_back(elementAt(index.row()));
    if (core::select_exactly(chosen) == 0) return;
    Q_EMIT selectionEdited();
}

void ElementListPane::editCurrent() {
    // Only the current row is edited, not the whole selection. When there is no current row,
    // elementAt gives -1 and nothing happens.
    if (const int element = elementAt(table_->currentRow()); element >= 0) Q_EMIT editRequested(element);
}

void ElementListPane::watchHelp(QWidget* widget, int control) { help_->watch(widget, help_of(control)); }

}  // namespace ui
