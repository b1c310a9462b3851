/*
 * Shows the project's mixes in a list and the chosen mix's comment in a text field, beside a grid
 * of buttons. showMixes rebuilds the list from state.project_parts.mixes, so each row number is
 * the mix's index. chosen turns the current row into that index, or nothing when there is no row.
 * Edits to the list go through markChanged, which marks the project changed and rebuilds the list;
 * Validate only marks it changed. Clicking a row opens that mix through the application's file
 * commands and installs the events the project keeps for it.
 */
#include "ui/project_pane.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>


#include "core/commands.h"
#include "core/program_state.h"
#include "core/project.h"
#include "core/prompts.h"
#include "core/strings.h"
#include "ui/application.h"
#include "ui/file_commands.h"
#include "ui/button_grid.h"
#include "ui/font_choice.h"
#include "ui/hover_help.h"

namespace ui {
namespace {

using core::Button;
using core::Buttons;
namespace fs = std::filesystem;

// False for a missing file and for any error the check meets; the error_code overload does not
// throw.
bool is_there(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

ProjectPane::ProjectPane(Application& app, QWidget* parent)
        : QWidget(parent), app_(app), list_(new QListWidget), comment_(new QPlainTextEdit), help_(new HoverHelp(this)) {
    setObjectName("projectPane");
    setFixedHeight(pane_height);
    connect(help_, &HoverHelp::helpRequested, this, &ProjectPane::helpRequested);
    list_->setObjectName("projectMixes");
    help_->watch(list_->viewport(), tr("The mixes of the project: click one to open it"));
    // A click opens the clicked row's mix; list_->row gives its index in the rebuilt list.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        openEntry(static_cast<std::size_t>(list_->row(item)));
    });
    // Row -1, when no row is current, and a row past the mixes both show an empty comment.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto& mixes = app_.state().project_parts.mixes;
        const auto entry = static_cast<std::size_t>(row);
        comment_->setPlainText(row >= 0 && entry < mixes.size() ? QString::fromStdString(mixes[entry].comment)
                                                                : QString());
    });
    comment_->setObjectName("mixComment");
    show_comment_font(app_.state().settings, *comment_);
    help_->watch(comment_, tr("The comment of the chosen mix; Validate keeps it"));

    const ButtonGrid::Button controls[] = {
        {add, tr("Add"), tr("List the open mix in the project"), [this] { addOpenMix(); }},
        {remove, tr("Delete"), tr("Take the chosen mix out of the project"), [this] { removeChosen(); }},
        {up, tr("Up"), tr("Move the chosen mix up the list"), [this] { moveChosen(false); }},
        {down, tr("Down"), tr("Move the chosen mix down the list"), [this] { moveChosen(true); }},
        {font, tr("Font"), tr("Choose the font of the comments"),
         [this] { choose_comment_font(app_.prompter(), app_.state().settings, *comment_); }},
        {validate, tr("Validate"), tr("Keep the comment of the chosen mix"), [this] { validateComment(); }},
    };
    buttons_ = new ButtonGrid("project", controls, 3, *help_);
    lay_out_list_pane(*this, list_, buttons_, comment_);
    // The first fill shows the mixes the state already holds.
    showMixes();
}

QAbstractButton* ProjectPane::button(int id) const { return buttons_->button(id); }

void ProjectPane::showMixes() {
    const core::ProgramState& state = app_.state();
    // The current row is read before clearing so that it can be restored.
    const int row = list_->currentRow();
    // The blocker keeps clear and the refill from firing currentRowChanged for each row. It also
    // blocks the row restore below, so the comment is set explicitly at the end.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const core::ProjectMix& mix : state.project_parts.mixes) {
        QString name = QString::fromStdString(fs::path(mix.path).filename().string());
        const bool missing = !is_there(mix.path);
        // An entry whose file is missing stays in the list, with the suffix, italics and the
        // disabled text colour.
        if (missing) name += tr("  (missing)");
        auto* item = new QListWidgetItem(name, list_);
        item->setToolTip(QString::fromStdString(mix.path));
        QFont font = item->font();
        // The open mix is shown bold. Paths are compared as paths, and an open mix with no file
        // never matches.
        font.setBold(!state.mix.path.empty() && fs::path(mix.path) == state.mix.path);
        font.setItalic(missing);
        item->setFont(font);
        if (missing) item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    // The previous row, clamped to the new list. Row 4 in a list now of 3 entries becomes row 2,
    // and an empty list gives -1, no row.
    list_->setCurrentRow(std::min(row, list_->count() - 1));
    const auto entry = chosen();
    comment_->setPlainText(entry ? QString::fromStdString(state.project_parts.mixes[*entry].comment) : QString());
}

std::optional<std::size_t> ProjectPane::chosen() const {
    const int row = list_->currentRow();
    // A row past the mixes is treated like no row.
    if (row < 0 || static_cast<std::size_t>(row) >= app_.state().project_parts.mixes.size()) return std::nullopt;
    return static_cast<std::size_t>(row);
}

void ProjectPane::choose(std::size_t entry) { list_->setCurrentRow(static_cast<int>(entry)); }

void ProjectPane::openEntry(std::size_t entry) {
    core::ProgramState& state = app_.state();
    if (entry >= state.project_parts.mixes.size()) return;
    const fs::path file = state.project_parts.mixes[entry].path;
    // The mix that is already open is not opened again.
    if (!state.mix.path.empty() && file == state.mix.path) return;
    if (!is_there(file.string())) {
        app_.prompter().ask(core::text::mix_not_found_text(file.string()), Buttons::ok);
        return;
    }
    // When the mix save offer is cancelled or the open fails, the list is redrawn from the state
    // so that it marks whichever mix is open.
    if (!app_.files().offerToSaveMix() || !app_.files().openMix(file)) {
        showMixes();
        return;
    }
    // The entry may have moved while the mix was saved (a save as listed anew).
    if (const core::ProjectMix* opened = state.project_parts.find_mix(file)) app_.installAutomation(opened->events);
    showMixes();
}

void ProjectPane::addOpenMix() {
    core::ProgramState& state = app_.state();
    // A mix with no file cannot be listed. After Yes the save-as command runs through the router,
    // and a cancelled save leaves the path empty and stops here.
    if (state.mix.path.empty()) {
        if (app_.prompter().ask(core::text::unsaved_mix_unlisted, Buttons::yes_no) != Button::yes) return;
        app_.router().run(core::cmd::save_mix_as);
        if (state.mix.path.empty()) return;
    }
    // Only added changes the list; a duplicate or a full list gets a message and leaves the list
    // as it was.
    switch (state.project_parts.add_mix(state.mix.path)) {
        case core::Project::Listing::listed_already:
            app_.prompter().ask(core::text::mix_listed_already, Buttons::ok);
            return;
        case core::Project::Listing::full: app_.prompter().ask(core::text::too_many_mixes, Buttons::ok); return;
        case core::Project::Listing::added: break;
    }
    markChanged();
    // Choosing the last row fires currentRowChanged, which shows that entry's comment.
    choose(state.project_parts.mixes.size() - 1);
}

void ProjectPane::removeChosen() {
    const auto entry = chosen();
    if (!entry) {
        app_.prompter().ask(core::text::no_mix_selected, Buttons::ok);
        return;
    }
    auto& mixes = app_.state().project_parts.mixes;
    // When markChanged rebuilds the list, the same row stays current if it still exists, so the
    // entry after the removed one is chosen. Removing the last entry chooses the new last one.
    mixes.erase(mixes.begin() + static_cast<std::ptrdiff_t>(*entry));
    markChanged();
}

void ProjectPane::moveChosen(bool down) {
    const auto entry = chosen();
    if (!entry) {
        app_.prompter().ask(core::text::no_mix_selected, Buttons::ok);
        return;
    }
    // When move_mix refuses, nothing is marked changed. On success the choice follows the entry:
    // moving entry 2 down chooses row 3.
    if (!app_.state().project_parts.move_mix(*entry, down)) return;
    markChanged();
    choose(down ? *entry + 1 : *entry - 1);
}

void ProjectPane::validateComment() {
    const auto entry = chosen();
    if (!entry) {
        app_.prompter().ask(core::text::no_mix_selected, Buttons::ok);
        return;
    }
    // Only this stores the comment; editing the field alone leaves the project unchanged. A
    // comment needs no redraw of the list.
    app_.state().project_parts.mixes[*entry].comment = comment_->toPlainText().toStdString();
    app_.state().project_changed = true;
}

void ProjectPane::markChanged() {
    app_.state().project_changed = true;
    showMixes();
}

}  // namespace ui
