/*
 * Shows state_.project_parts.markers in a table that showMarkers rebuilds in full, one row per
 * marker in vector order, so row numbers serve directly as vector places. The buttons change the
 * markers through core helpers, then markChanged flags the project and redraws the table. Locators
 * go to the settings and are announced by a signal; a single click announces the marker's
 * position. The comment box follows the current row, and only Validate writes it back.
 */
#include "ui/markers_pane.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <utility>

#include "core/markers.h"
#include "core/program_state.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "core/time_text.h"
#include "ui/button_grid.h"
#include "ui/font_choice.h"
#include "ui/hover_help.h"

namespace ui {
namespace {

// Cells can be selected but not edited in place; edits go through the marker dialog.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

MarkersPane::MarkersPane(core::ProgramState& state, core::Prompter& prompter, std::function<std::uint32_t()> position,
                         QWidget* parent)
        : QWidget(parent),
          state_(state),
          prompter_(prompter),
          table_(new QTableWidget),
          comment_(new QPlainTextEdit),
          help_(new HoverHelp(this)),
          position_(std::move(position)) {
    setObjectName("markersPane");
    setFixedHeight(pane_height);
    connect(help_, &HoverHelp::helpRequested, this, &MarkersPane::helpRequested);
    table_->setObjectName("markerTable");
    // The column count follows the Column enum, with position last.
    table_->setColumnCount(position_column + 1);
    table_->setHorizontalHeaderLabels({tr("Name"), tr("Key"), tr("Position")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(18);
    table_->horizontalHeader()->setStretchLastSection(true);
    help_->watch(table_->viewport(), tr("Markers: click to go to one, double click to edit it"));
    connect(table_, &QTableWidget::cellClicked, this, [this](int row) {
        const auto place = static_cast<std::size_t>(row);
        // The bounds check skips a clicked row that no longer matches a marker.
        if (place < state_.project_parts.markers.size())
            Q_EMIT positionChosen(state_.project_parts.markers[place].position);
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { editCurrent(); });
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row) { onCurrentChanged(row); });

    comment_->setObjectName("markerComment");
    show_comment_font(state_.settings, *comment_);
    help_->watch(comment_, tr("The comment of the current marker; Validate keeps it"));

    // Add Here asks the position function at click time, so it uses the position of that moment.
    const ButtonGrid::Button controls[] = {
        {add_at_zero, tr("Add"), tr("Add a marker at the start of the mix"), [this] { addAt(0); }},
        {add_here, tr("Add Here"), tr("Add a marker at the current position"), [this] { addAt(position_()); }},
        {remove, tr("Delete"), tr("Delete the selected markers"), [this] { removeChosen(); }},
        {edit, tr("Edit"), tr("Edit the name, key and position of the current marker"), [this] { editCurrent(); }},
        {set_locators, tr("Locators"), tr("Set the locators around the selected markers"),
         [this] { locatorsFromChosen(); }},
        {validate, tr("Validate"), tr("Keep the comment of the current marker"), [this] { validateComment(); }},
        {font, tr("Font"), tr("Choose the font of the comments"),
         [this] { choose_comment_font(prompter_, state_.settings, *comment_); }},
    };
    buttons_ = new ButtonGrid("markers", controls, 2, *help_);
    lay_out_list_pane(*this, table_, buttons_, comment_);
    showMarkers();
}

QAbstractButton* MarkersPane::button(int id) const { return buttons_->button(id); }

void MarkersPane::showMarkers() {
    const std::vector<core::Marker>& markers = state_.project_parts.markers;
    const std::uint32_t format = core::time_format(state_.settings).code;
    // Table signals are blocked during the rebuild, so clearing and refilling rows fires no
    // currentCellChanged. The comment is refreshed explicitly at the end instead.
    const QSignalBlocker quiet(table_);
    table_->clearContents();
    table_->setRowCount(static_cast<int>(markers.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const core::Marker& marker = markers[static_cast<std::size_t>(row)];
        table_->setItem(row, name_column, cell(QString::fromStdString(marker.name)));
        table_->setItem(row, key_column, cell(QString::fromStdString(core::marker_key_text(marker.key))));
        table_->setItem(row, position_column, cell(QString::fromStdString(core::time_text(format, marker.position))));
    }
    // The current row may be -1 or past the new end; then the comment box is emptied.
    onCurrentChanged(table_->currentRow());
}

std::vector<std::size_t> MarkersPane::chosenPlaces() const {
    std::vector<std::size_t> places;
    // Each fully selected row becomes a place in the marker vector, in the order the selection
    // model lists them.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        places.push_back(static_cast<std::size_t>(index.row()));
    return places;
}

void MarkersPane::addAt(std::uint32_t ms) {
    // When add_marker returns false the user is told there are too many markers, and the project
    // is not flagged.
    if (!state_.project_parts.add_marker(core::new_marker(ms))) {
        prompter_.ask(core::text::too_many_markers, core::Buttons::ok);
        return;
    }
    markChanged();
}

void MarkersPane::removeChosen() {
    const std::vector<std::size_t> places = chosenPlaces();
    // An empty selection is refused before the markers are touched.
    if (places.empty()) {
        prompter_.ask(core::text::no_marker_selected, core::Buttons::ok);
        return;
    }
    core::remove_markers(state_.project_parts.markers, places);
    markChanged();
}

void MarkersPane::locatorsFromChosen() {
    const auto locators = core::locators_around(state_.project_parts.markers, chosenPlaces());
    // With no chosen marker the locators stay as they were.
    if (!locators) {
        prompter_.ask(core::text::no_marker_selected, core::Buttons::ok);
        return;
    }
    state_.settings.leftloc = locators->first;
    // The locators live in the settings, not the project, so the project is not flagged here.
    state_.settings.righloc = locators->second;
    Q_EMIT locatorsChanged();
}

void MarkersPane::editCurrent() {
    const auto place = static_cast<std::size_t>(table_->currentRow());
    std::vector<core::Marker>& markers = state_.project_parts.markers;
    // A current row of -1 is caught by the first test. Its cast to size_t would also fail the size
    // test.
    if (table_->currentRow() < 0 || place >= markers.size()) {
        prompter_.ask(core::text::no_marker_selected, core::Buttons::ok);
        return;
    }
    const auto edited = prompter_.choose_marker(markers[place], core::time_format(state_.settings));
    // A cancelled dialog leaves the marker untouched.
    if (!edited) return;
    const std::size_t now = core::replace_marker(markers, place, *edited);
    markChanged();
    // The place returned by replace_marker becomes the current row after the redraw, so the cursor
    // follows the edited marker.
    table_->setCurrentCell(static_cast<int>(now), 0);
}

void MarkersPane::validateComment() {
    const auto place = static_cast<std::size_t>(table_->currentRow());
    if (table_->currentRow() < 0 || place >= state_.project_parts.markers.size()) {
        prompter_.ask(core::text::no_marker_selected, core::Buttons::ok);
        return;
    }
    // Only the current row's comment is replaced. Moving to another row before Validate discards
    // the typed text, because onCurrentChanged reloads the box.
    state_.project_parts.markers[place].comment = comment_->toPlainText().toStdString();
    // The table is not redrawn, since it shows no comments.
    state_.project_changed = true;
}

void MarkersPane::onCurrentChanged(int row) {
    const auto place = static_cast<std::size_t>(row);
    const bool valid = row >= 0 && place < state_.project_parts.markers.size();
    // Any row without a marker, including -1, clears the box.
    comment_->setPlainText(valid ? QString::fromStdString(state_.project_parts.markers[place].comment) : QString());
}

void MarkersPane::markChanged() {
    state_.project_changed = true;
    showMarkers();
}

}  // namespace ui
