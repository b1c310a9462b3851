#pragma once

// Drawing objects the controls share and small drawing helpers.

#include <QColor>
#include <QPen>
#include <QPixmap>
#include <QRect>

#include <memory>

class QPainter;

namespace kcl::detail {

// Tiles of the level bar: 8 x 8 pixels, lit in 3 of every 4 pixels along
// the bar so that segment ends fall on multiples of 4.
struct BarTiles {
    QPixmap below_limit;
    QPixmap above_limit;
};

struct DrawingKit {
    QPen white_pen;
    QPen grey_pen;
    QPen red_pen;
    BarTiles horizontal;
    BarTiles vertical;

    // False when pixmaps could not be made (no GUI in this thread).
    bool complete() const;
};

inline constexpr int bar_tile_size = 8;
inline constexpr int bar_segment = 4;

std::shared_ptr<const DrawingKit> buildDrawingKit();
// The library's shared set while it is initialised, else a private one, so
// that a control made directly always has something to draw with.
std::shared_ptr<const DrawingKit> acquireDrawingKit();

// A frame `width` pixels wide inside `rect`: one colour on the top and left
// edges, the other on the bottom and right edges.
void drawBevel(QPainter& painter, const QRect& rect, const QColor& top_left, const QColor& bottom_right, int width);

}  // namespace kcl::detail
