#include "drawing.h"

#include <QPainter>

namespace kcl::detail {
namespace {

// Lit cells 3 of every 4 pixels along the bar, dark in the fourth. Along a
// horizontal bar the gap is the right column of a segment; up a vertical bar
// (which grows from the bottom) it is the top row.
QPixmap makeTile(const QColor& lit, bool vertical) {
    QPixmap tile(bar_tile_size, bar_tile_size);
    tile.fill(Qt::black);
    QPainter painter(&tile);
    for (int start = 0; start < bar_tile_size; start += bar_segment) {
        const QRect cells = vertical ? QRect(0, start + 1, bar_tile_size, bar_segment - 1)
                                     : QRect(start, 0, bar_segment - 1, bar_tile_size);
        painter.fillRect(cells, lit);
    }
    return tile;
}

BarTiles makeTiles(bool vertical) {
    return {makeTile(QColor(0, 208, 0), vertical), makeTile(QColor(232, 0, 0), vertical)};
}

}  // namespace

bool DrawingKit::complete() const {
    for (const BarTiles* tiles : {&horizontal, &vertical}) {
        if (tiles->below_limit.isNull() || tiles->above_limit.isNull()) return false;
    }
    return true;
}

std::shared_ptr<const DrawingKit> buildDrawingKit() {
    return std::make_shared<const DrawingKit>(DrawingKit{QPen(Qt::white, 1), QPen(QColor(0x80, 0x80, 0x80), 1),
                                                         QPen(QColor(0xFF, 0, 0), 2), makeTiles(false),
                                                         makeTiles(true)});
}

void drawBevel(QPainter& painter, const QRect& rect, const QColor& top_left, const QColor& bottom_right, int width) {
    QRect edge = rect;
    for (int i = 0; i < width && edge.width() > 0 && edge.height() > 0; ++i) {
        painter.fillRect(QRect(edge.left(), edge.top(), edge.width(), 1), top_left);
        painter.fillRect(QRect(edge.left(), edge.top(), 1, edge.height()), top_left);
        painter.fillRect(QRect(edge.left(), edge.bottom(), edge.width(), 1), bottom_right);
        painter.fillRect(QRect(edge.right(), edge.top(), 1, edge.height()), bottom_right);
        edge.adjust(1, 1, -1, -1);
    }
}

}  // namespace kcl::detail
