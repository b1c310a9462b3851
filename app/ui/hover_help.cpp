/*
 * Announces each watched widget's help text as the mouse enters it and an empty text as it leaves;
 * every event still passes on to the widget.
 */
#include "ui/hover_help.h"

#include <QEvent>
#include <QWidget>

namespace ui {

void HoverHelp::watch(QWidget* widget, const QString& text) {
    // Watching a widget again replaces its text.
    texts_[widget] = text;
    widget->installEventFilter(this);
}

bool HoverHelp::eventFilter(QObject* watched, QEvent* event) {
    if (const auto text = texts_.find(watched); text != texts_.end()) {
        if (event->type() == QEvent::Enter) Q_EMIT helpRequested(text->second);
        if (event->type() == QEvent::Leave) Q_EMIT helpRequested({});
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ui
