#pragma once

// Announces the help text of a widget while the mouse is over it, for the
// help line of the grid pane.

#include <QObject>
#include <QString>

#include <map>

class QWidget;

namespace ui {

class HoverHelp : public QObject {
    Q_OBJECT
public:
    explicit HoverHelp(QObject* parent) : QObject(parent) {}
    void watch(QWidget* widget, const QString& text);

Q_SIGNALS:
    // The text on entering a watched widget, an empty one on leaving it.
    void helpRequested(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<QObject*, QString> texts_;
};

}  // namespace ui
