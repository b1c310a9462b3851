/*
 * Builds the menu bar and keys from the core menu and accelerator tables as one QAction per
 * command, shared between menus and keys. Each action only forwards its number to the router. The
 * window remembers, for each pane, the control that last had the focus, so Tab can return to it.
 * It swaps the menus for a lone STOP item while rendering and turns close requests and file drops
 * into signals instead of acting on them.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include "core/commands.h"
#include "core/strings.h"
#include "ui/command_router.h"
#include "ui/grid_pane.h"
#include "ui/lower_pane_host.h"
#include "ui/pane_area.h"
#include "ui/toolbar_pane.h"

namespace ui {
namespace {

// Uses pointer and length, so the view need not end in a null.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Items from the recent-file lists on explain nothing in the help line.
constexpr int first_silent_command = 400;

}  // namespace

MainWindow::MainWindow(CommandRouter& router, core::ProgramState& state, QWidget* parent)
    : QMainWindow(parent),
      router_(router),
      lower_(new LowerPaneHost),
      toolbar_(new ToolbarPane(state)),
      grid_(new GridPane(state)),
      area_(new PaneArea(lower_, toolbar_, grid_)) {
    setObjectName("mainWindow");
    setCentralWidget(area_);
    setAcceptDrops(true);
    buildMenus();
    buildAccelerators();
    // The connection is stored so the destructor can cut it before the panes are torn down.
    focus_watch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { rememberFocus(now); });
}

// The focus moves while the panes are torn down; by then this is no longer a
// main window.
MainWindow::~MainWindow() { disconnect(focus_watch_); }

QAction* MainWindow::commandAction(int command, const QString& text) {
    // try_emplace keeps one action per command: a later call returns the existing action and
    // ignores its text. Because buildMenus runs before buildAccelerators, a command found in both
    // keeps its menu text and gains the keys.
    auto [it, added] = actions_.try_emplace(command, nullptr);
    if (added) {
        it->second = new QAction(text, this);
        it->second->setData(command);
        connect(it->second, &QAction::triggered, this, [this, command] { router_.run(command); });
    }
    return it->second;
}

void MainWindow::addMenuItems(QMenu* popup, std::span<const core::MenuItem> items) {
    // Leaving the menu clears the help line that hovered items set.
    connect(popup, &QMenu::aboutToHide, grid_, [this] { grid_->showHelp({}); });
    for (const core::MenuItem& item : items) {
        if (item.is_separator()) {
            popup->addSeparator();
        } else if (!item.submenu.empty()) {
            addMenuItems(popup->addMenu(qt(item.text)), item.submenu);
        } else {
            QAction* action = commandAction(item.command, qt(item.text));
            // From command 400 up the help is empty, so hovering such an item blanks the help line
            // instead of leaving the previous text.
            const QString help = item.command < first_silent_command ? qt(item.help) : QString();
            connect(action, &QAction::hovered, grid_, [this, help] { grid_->showHelp(help); });
            popup->addAction(action);
        }
    }
}

void MainWindow::buildMenus() {
    for (const core::Menu& menu : core::main_menu()) addMenuItems(menuBar()->addMenu(qt(menu.title)), menu.items);
    // STOP is created here but stays off the menu bar until setRendering adds it.
    stop_ = new QAction(qt(core::render_menu_item().text), this);
    stop_->setObjectName("stopRender");
    connect(stop_, &QAction::triggered, this, [this] { router_.run(core::cmd::stop_render); });
}

void MainWindow::buildAccelerators() {
    // Several accelerators can name one command. They are grouped so that each action gets all its
    // keys in one setShortcuts call, which replaces any earlier keys.
    std::map<int, QList<QKeySequence>> keys;
    for (const core::Accelerator& a : core::accelerators())
        keys[a.command].append(QKeySequence::fromString(qt(a.keys), QKeySequence::PortableText));
    for (auto& [command, sequences] : keys) {
        QAction* action = commandAction(command, QString());
        action->setShortcuts(sequences);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);  // reachable by its keys even when no menu shows it
    }
}

QAction* MainWindow::action(int command) const {
    auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : found->second;
}

void MainWindow::setCommandEnabled(int command, bool enabled) {
    if (QAction* a = action(command)) a->setEnabled(enabled);
}

void MainWindow::setCommandChecked(int command, bool checked) {
    if (QAction* a = action(command)) {
        // An action becomes checkable on first use, so any command can show a check mark.
        a->setCheckable(true);
        a->setChecked(checked);
    }
}

void MainWindow::setCommandText(int command, const QString& text) {
    if (QAction* a = action(command)) a->setText(text);
}

void MainWindow::setRendering(bool rendering) {
    rendering_ = rendering;
    // The menus are hidden rather than removed, so they return in their order when rendering ends.
    for (QAction* menu : menuBar()->actions())
        if (menu != stop_) menu->setVisible(!rendering);
    if (rendering)
        menuBar()->addAction(stop_);
    else
        menuBar()->removeAction(stop_);
    area_->setEnabled(!rendering);
}

QWidget* MainWindow::paneOf(QWidget* widget) const {
    // Walks up the parent chain and returns the first of the three panes met, or nullptr for
    // widgets outside them, such as dialogs.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w == lower_ || w == toolbar_ || w == grid_) return w;
    return nullptr;
}

void MainWindow::rememberFocus(QWidget* now) {
    if (QWidget* pane = paneOf(now)) last_focus_[pane] = now;
}

void MainWindow::focusNextPane() {
    // The cycle is lower, toolbar, grid. With no pane focused it tries them in that order. With
    // the toolbar focused it tries grid, then lower, then the toolbar itself. Hidden or disabled
    // panes are skipped; if none qualifies the focus stays.
    const std::array<QWidget*, 3> order{lower_, toolbar_, grid_};
    QWidget* current = paneOf(QApplication::focusWidget());
    auto at = std::find(order.begin(), order.end(), current);
    for (std::size_t step = 1; step <= order.size(); ++step) {
        std::size_t index = at == order.end() ? step - 1 : (static_cast<std::size_t>(at - order.begin()) + step) % 3;
        QWidget* pane = order[index];
        if (!pane->isVisible() || !pane->isEnabled()) continue;
        auto remembered = last_focus_.find(pane);
        QWidget* target = remembered != last_focus_.end() ? remembered->second : pane;
        target->setFocus(Qt::TabFocusReason);
        // A remembered control that no longer takes the focus falls back to the pane itself.
        if (!target->hasFocus()) pane->setFocus(Qt::TabFocusReason);
        return;
    }
}

void MainWindow::focusNextControl(bool forward) {
    QWidget* focus = QApplication::focusWidget();
    QWidget* pane = paneOf(focus);
    if (!pane) return;
    // Walk the focus chain, staying inside the pane.
    QWidget* w = focus;
    do {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        // Only controls of the same pane that take Tab focus and are visible and enabled qualify.
        // The walk stops after one full round back to the starting control.
        if (paneOf(w) == pane && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    } while (w && w != focus);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();  // the program decides after its save offers
    Q_EMIT closeRequested();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags carrying URLs are accepted at entry.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Non-local URLs are skipped; the drop is accepted only if at least one local path remains.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty()) {
        event->acceptProposedAction();
        Q_EMIT filesDropped(paths);
    }
}

}  // namespace ui
