#pragma once

// What the grid's tools do when the mouse works them: turns the clicks and
// drops the grid view announces into the changes of the mix, with the
// program's current sound, play mode, position, active track and locators.

#include <QObject>

#include <cstdint>

#include "core/grid_geometry.h"
#include "core/grid_tools.h"

namespace ui {

class Application;
class GridPane;

class GridToolActions : public QObject {
    Q_OBJECT
public:
    GridToolActions(Application& app, GridPane& pane);

Q_SIGNALS:
    // The locator tool moved a locator.
    void locatorsChanged();

private:
    void onClick(const core::GridHit& hit, int heightInRow, Qt::KeyboardModifiers modifiers);
    void onBand(const core::Band& band, bool preview, Qt::KeyboardModifiers modifiers);
    void onMove(const core::MovePlan& plan, bool evenLocked);
    void onEdge(const core::EdgeHit& edge, qint64 time);
    void onDoubleClick(qint32 element);

    void insert(std::uint32_t time, std::uint16_t track, bool at_sync_point);
    void insertRepeats(std::uint32_t time, std::uint16_t track);
    void setLocator(std::uint32_t time, bool right);
    // The level or balance envelope shown on the element takes the value of
    // the click's height; false when no envelope is shown.
    bool setEnvelopeValue(const core::GridHit& hit, int heightInRow);
    void pick(std::int32_t element, bool select);
    // The time as the display format can name it.
    std::uint32_t shown(std::int64_t time) const;
    bool realTime() const;
    // After a change of the mix: the grid shows it.
    void changed(bool done);

    Application& app_;
    GridPane& pane_;
};

}  // namespace ui
