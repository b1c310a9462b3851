#pragma once

// Holds the one lower pane that is open (Project, Edit Elements, Markers, ...).
// Each pane registers a factory under its command (40-47); a command whose
// pane is not registered cannot be chosen, so the host is never blank.

#include <QWidget>

#include <functional>
#include <map>

namespace ui {

class LowerPaneHost : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    explicit LowerPaneHost(QWidget* parent = nullptr);
    void registerPane(int command, Factory factory);
    bool available(int command) const { return factories_.contains(command); }
    // Opens the pane of the command, closing the one open; false when the
    // command has no pane.
    bool open(int command);
    void close();
    int current() const { return current_; }
    QWidget* pane() const { return pane_; }

Q_SIGNALS:
    void paneChanged(int command);

private:
    std::map<int, Factory> factories_;
    QWidget* pane_ = nullptr;
    int current_ = 0;
};

}  // namespace ui
