#pragma once

// The drawing of the mix: the time ruler, one row per track with its header
// (name, output port, level and balance bars) and the elements of the track,
// the locators, the position cursor and the sync-offset mark. Clicks on the
// corner, the ruler and the headers are announced; the pane acts on them.

#include <QWidget>

#include <cstdint>

#include "core/grid_geometry.h"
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
    // The part of the view inside `dirty` (all of it when null).
    void paintGrid(QPainter& painter, const QRect& dirty = {}) const;

Q_SIGNALS:
    void cornerClicked(QPoint global);
    // Left button: the position; right button: the sync offset.
    void rulerClicked(quint32 ms, Qt::MouseButton button);
    void headerClicked(int track, Qt::MouseButton button);
    void headerDoubleClicked(int track);
    // The left time or the top track changed.
    void viewMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::uint16_t displayFlags() const { return static_cast<std::uint16_t>(state_.settings.grdwave); }
    void updateCursorColumn(std::uint32_t ms);

    core::ProgramState& state_;
    WaveOverviews& overviews_;
    std::uint32_t left_time_ = 0;
    int top_track_ = 0;
    int row_height_ = core::RowHeight::smallest;
    std::uint32_t position_ = 0;
};

}  // namespace ui
