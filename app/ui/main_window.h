#pragma once

// The main window: the menu bar with every command of the program, the
// accelerators, the three panes, the title and files dropped on it. Each
// menu item and key only names a command; the router decides who runs it.

#include <QMainWindow>

#include <map>
#include <span>

#include "core/commands.h"
#include "core/program_state.h"

class QAction;
class QMenu;

namespace ui {

class CommandRouter;
class GridPane;
class LowerPaneHost;
class PaneArea;
class ToolbarPane;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(CommandRouter& router, core::ProgramState& state, QWidget* parent = nullptr);
    ~MainWindow() override;

    LowerPaneHost* lowerPane() const { return lower_; }
    ToolbarPane* toolbarPane() const { return toolbar_; }
    GridPane* gridPane() const { return grid_; }
    PaneArea* paneArea() const { return area_; }

    // The action of a command (menu item or accelerator), nullptr if none.
    QAction* action(int command) const;
    void setCommandEnabled(int command, bool enabled);
    void setCommandChecked(int command, bool checked);
    void setCommandText(int command, const QString& text);

    // While a render runs, the menu bar holds only STOP and the panes are
    // disabled.
    void setRendering(bool rendering);
    bool rendering() const { return rendering_; }

    // Tab: the next pane gets the focus, at the control that had it last.
    void focusNextPane();
    // Right / Left: the next or previous control of the pane with the focus.
    void focusNextControl(bool forward);

Q_SIGNALS:
    void closeRequested();
    void filesDropped(const QStringList& paths);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void addMenuItems(QMenu* popup, std::span<const core::MenuItem> items);
    void buildAccelerators();
    QAction* commandAction(int command, const QString& text);
    QWidget* paneOf(QWidget* widget) const;
    void rememberFocus(QWidget* now);

    CommandRouter& router_;
    LowerPaneHost* lower_;
    ToolbarPane* toolbar_;
    GridPane* grid_;
    PaneArea* area_;
    std::map<int, QAction*> actions_;
    QAction* stop_ = nullptr;
    bool rendering_ = false;
    std::map<QWidget*, QWidget*> last_focus_;
    QMetaObject::Connection focus_watch_;
};

}  // namespace ui
