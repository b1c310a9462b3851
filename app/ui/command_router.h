#pragma once

// Every menu item, accelerator and pane button ends here as a command
// identifier; the router hands it to the part of the program that owns its
// group of identifiers (identifier / 10).

#include <QObject>

#include "core/commands.h"

namespace ui {

class CommandRouter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // While a render runs only the render's STOP command is taken.
    void setRendering(bool rendering) { rendering_ = rendering; }
    bool rendering() const { return rendering_; }

public Q_SLOTS:
    void run(int command);

Q_SIGNALS:
    void navigation(int command);
    void edit(int command);
    void option(int command);
    void pane(int command);
    void file(int command);
    void marker(int command);
    void help(int command);
    void about();
    void zoom(int command);
    void stopRender();
    void spaceToggle();
    void toolbar(int command);
    void grid(int command);
    void lowerPane(int command);

private:
    bool rendering_ = false;
};

}  // namespace ui
