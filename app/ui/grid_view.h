#pragma once

// The drawing of the mix: the time ruler, one row per track with its header
// (name, output port, level and balance bars) and the elements of the track,
// the locators, the position cursor and the sync-offset mark. Clicks on the
// corner, the ruler and the headers are announced; the pane acts on them.
// In the grid area the mouse works the current tool: a click is announced
// with what lies under it; the rubber band, a move and an edge drag are
// drawn while the button is held and announced when it is let go.

#include <QWidget>

#include <cstdint>
#include <vector>

#include "core/grid_geometry.h"
#include "core/grid_tools.h"
#include "core/program_state.h"
#include "trv_records.h"

namespace ui {

class WaveOverviews;

class GridView : public QWidget {
    Q_OBJECT
public:
    // The colours a user tells things apart by.
    static const QColor name_colour;
    static const QColor active_name_colour;
    static const QColor level_colour;
    static const QColor balance_colour;
    static const QColor disabled_bar_colour;
    static const QColor cursor_colour;
    // The fill of an element by its three low flag bits.
    static QColor elementColour(std::uint16_t flags);

    // Where the parts of a track's header are drawn.
    struct HeaderParts {
        QRect header, name, port, level, balance;
    };
    static HeaderParts headerParts(const core::GridGeometry& geometry, int track);
    // The block of an element, cut at the header and the right edge.
    static QRect elementRect(const core::GridGeometry& geometry, const TrvElemRecord& element);

    GridView(core::ProgramState& state, WaveOverviews& overviews, QWidget* parent = nullptr);

    core::GridGeometry gridGeometry() const;
    void setLeftTime(std::uint32_t ms);
    void setTopTrack(int track);
    int rowHeight() const { return row_height_; }
    void setRowHeight(int pixels);

    std::uint32_t position() const { return position_; }
    // A new current position: the cursor moves there and the view brings it
    // into sight.
    void setPosition(std::uint32_t ms);
    // The position while playing: the view moves with it under grid follow,
    // pages after it under cursor follow, and stays still otherwise.
    void followPlayback(std::uint32_t ms);

    core::GridHit hitAt(QPoint point) const;
    // The tool a press at the point works: an edge tool near an element's
    // edge with the edit-select or move tool, else the current tool.
    std::uint16_t toolAt(QPoint point) const;
    // Pixels within which a drag snaps to element edges and an edge is caught.
    static constexpr int snap_pixels = 5;
    static constexpr int edge_pixels = 4;
    // The part of the view inside `dirty` (all of it when null).
    void paintGrid(QPainter& painter, const QRect& dirty = {}) const;

Q_SIGNALS:
    void cornerClicked(QPoint global);
    // Left button: the position; right button: the sync offset.
    void rulerClicked(quint32 ms, Qt::MouseButton button);
    void headerClicked(int track, Qt::MouseButton button);
    void headerDoubleClicked(int track);
    // A press of the left button in the grid area with a tool that acts at
    // once; the height of the press from the bottom of its row, in pixels.
    void toolClicked(const core::GridHit& hit, int heightInRow, Qt::KeyboardModifiers modifiers);
    // The rubber band let go; `preview` when it was started with Alt.
    void bandDropped(const core::Band& band, bool preview, Qt::KeyboardModifiers modifiers);
    void moveDropped(const core::MovePlan& plan, bool evenLocked);
    void edgeDropped(const core::EdgeHit& edge, qint64 time);
    void elementDoubleClicked(qint32 element);
    void toolMenuRequested(QPoint global);
    // The help text of the tool under the mouse (empty when it left the grid).
    void toolHelp(const QString& text);
    // The left time or the top track changed.
    void viewMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public Q_SLOTS:
    // The cursor and help of the tool under the mouse, after a tool change.
    void showTool();

private:
    // A drag with the left button: what it moves and where it started.
    struct Drag {
        enum class Kind { none, band, move, edge } kind = Kind::none;
        QPoint from, to;
        bool alt = false;
        std::vector<TrvElemRecord> elements;  // the table when the drag began
        std::int32_t anchor = -1;
        core::EdgeHit edge;
    };
    void pressInGrid(QMouseEvent* event, const core::GridHit& hit);
    void drop(Qt::KeyboardModifiers modifiers);
    // Inside the rows: the mouse is held in the grid while it drags.
    QPoint confined(QPoint point) const;
    std::uint32_t msPerPixels(int pixels) const;
    core::MovePlan movePlan(const Drag& drag) const;
    qint64 edgeTime(const Drag& drag) const;
    void paintDrag(QPainter& painter) const;
    void showToolAt(QPoint point);

    std::uint16_t displayFlags() const { return static_cast<std::uint16_t>(state_.settings.grdwave); }
    void updateCursorColumn(std::uint32_t ms);

    core::ProgramState& state_;
    WaveOverviews& overviews_;
    std::uint32_t left_time_ = 0;
    int top_track_ = 0;
    int row_height_ = core::RowHeight::smallest;
    std::uint32_t position_ = 0;
    Drag drag_;
    std::uint16_t shown_tool_ = 0;
};

}  // namespace ui
