/*
 * Draws the current element's sound for the Edit Elements pane and turns mouse presses into edit
 * clicks. show stores the picture and reads the sound's record again only when the sound handle
 * changes. A paint fills the widget white and draws the waveform, in the picture's colour or grey
 * under an envelope. On top go the shaded limits and the sync line, the envelope in the level and
 * balance modes, and the play position. Times in ms become frames at the sound's own frequency,
 * then columns through the zoom. Coarse zooms take their columns from the shared overviews, and
 * fine zooms read frame peaks that fine_ caches while the view stays still.
 */
#include "ui/element_wave_area.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "ui/wave_overviews.h"

namespace ui {
namespace {

// Envelope values run from 0 to 128, and 128 is drawn at the top of the picture.
constexpr int top_value = 128;
// Half the side of the square drawn at each envelope point, in pixels.
constexpr int point_box = 3;

}  // namespace

ElementWaveArea::ElementWaveArea(WaveOverviews& overviews, QWidget* parent) : QWidget(parent), overviews_(overviews) {
    setObjectName("elementWaveArea");
    // paintEvent always fills the whole rect first, so the widget paints opaquely.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setMinimumHeight(80);
    // A ready overview repaints the widget, because columns draws nothing while find gives no
    // overview.
    connect(&overviews_, &WaveOverviews::ready, this, qOverload<>(&QWidget::update));
}

void ElementWaveArea::show(const Picture& picture) {
    // Handle 0 stands for no element, and sound_ is then empty. The record is read only when the
    // handle changes.
    const std::uint32_t sound = picture.element ? picture.element->sound : 0;
    if (sound != sound_handle_) {
        sound_handle_ = sound;
        sound_ = sound ? core::sound_record(sound) : std::nullopt;
    }
    picture_ = picture;
    update();
}

std::uint32_t ElementWaveArea::frequency() const {
    // Uses the sound's own rate, falling back to the picture's work frequency when there is no
    // record or its rate is 0.
    return sound_ && sound_->format.samples_per_second ? sound_->format.samples_per_second : picture_.work_frequency;
}

std::int64_t ElementWaveArea::firstFrame() const { return core::frame_of_ms(picture_.view.start, frequency()); }

int ElementWaveArea::columnOf(std::uint32_t ms) const {
    return picture_.zoom.column_of(core::frame_of_ms(ms, frequency()), firstFrame(), frequency());
}

int ElementWaveArea::heightOf(int value) const {
    // h is at least 1 and the value is clamped to 0 .. 128. With a height of 101, h is 100: value
    // 128 gives 0 (the top), 64 gives 50, and 0 gives 100.
    const int h = std::max(height() - 1, 1);
    return h - h * std::clamp(value, 0, top_value) / top_value;
}

std::vector<core::WaveOverview::Peak> ElementWaveArea::columns() {
    if (!sound_) return {};
    if (!picture_.zoom.fine()) {
        // Coarse zoom: when no overview is found for the sound, an empty column list is drawn.
        const core::WaveOverview* overview = overviews_.find(sound_handle_);
        if (!overview) return {};
        return core::overview_columns(*overview, picture_.view.start, picture_.zoom, width());
    }
    const std::int64_t first = firstFrame();
    // The count is the frame at column width() counted from frame 0, plus one, so the frames read
    // cover every column.
    const std::int64_t count = picture_.zoom.frame_at(0, width(), frequency()) + 1;
    // Peaks are read again only when the sound, the first frame or the count changes; otherwise
    // the cached fine_ peaks are reused.
    if (fine_.sound != sound_handle_ || fine_.first != first || fine_.count != count) {
        fine_ = {sound_handle_, first, count,
                 core::read_frame_peaks(*sound_, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(count))};
    }
    return core::frame_columns(fine_.peaks, picture_.zoom, width(), frequency());
}

void ElementWaveArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The layers are drawn in this order: waveform, then limits over it, then envelope, then the
    // play line on top. With no element only the white fill shows.
    p.fillRect(rect(), Qt::white);
    if (!picture_.element) return;
    const core::DisplayMode mode = picture_.view.mode;
    drawWaveform(p, mode == core::DisplayMode::waveform ? picture_.colour : QColor(210, 210, 210));
    drawLimits(p);
    if (mode != core::DisplayMode::waveform)
        drawEnvelope(p, mode == core::DisplayMode::level ? core::EnvelopeKind::level : core::EnvelopeKind::balance);
    if (picture_.play_position) {
        p.setPen(Qt::black);
        const int x = columnOf(*picture_.play_position);
        p.drawLine(x, 0, x, height());
    }
}

void ElementWaveArea::drawWaveform(QPainter& p, const QColor& colour) {
    const double half = height() / 2.0;
    // At height 200 and vertical 1, half is 100 and the scale is 100/32768, so sample 16384 lands
    // at y 50. y clamps every sample into the widget.
    const double scale = half * picture_.view.vertical / 32768.0;
    const auto y = [&](int sample) { return static_cast<int>(std::clamp(half - sample * scale, 0.0, height() - 1.0)); };
    p.setPen(colour);
    const std::vector<core::WaveOverview::Peak> peaks = columns();
    for (std::size_t x = 0; x < peaks.size(); ++x)
        p.drawLine(static_cast<int>(x), y(peaks[x].high), static_cast<int>(x), y(peaks[x].low));
    p.setPen(QColor(160, 160, 160));
    p.drawLine(0, static_cast<int>(half), width(), static_cast<int>(half));
}

// Outside the used stretch the picture is shaded; the limits are red lines,
// the sync point a blue one.
void ElementWaveArea::drawLimits(QPainter& p) {
    const TrvElemRecord& e = *picture_.element;
    // The limits are times in the sound. Shading is drawn only where a limit is inside the widget,
    // so a limit off screen leaves that side unshaded.
    const int left = columnOf(e.begin_in_sound), right = columnOf(e.end_in_sound);
    const QColor shade(0, 0, 0, 60);
    if (left > 0) p.fillRect(QRect(0, 0, left, height()), shade);
    if (right < width()) p.fillRect(QRect(right, 0, width() - right, height()), shade);
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(left, 0, left, height());
    p.drawLine(right, 0, right, height());
    p.setPen(QPen(Qt::blue, 1, Qt::DashLine));
    const int sync = columnOf(picture_.sync_point);
    p.drawLine(sync, 0, sync, height());
}

void ElementWaveArea::drawEnvelope(QPainter& p, core::EnvelopeKind kind) {
    const auto points = core::envelope_points(*picture_.element, kind);
    // Balance gets a dotted centre line at value 64.
    if (kind == core::EnvelopeKind::balance) {
        p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DotLine));
        p.drawLine(0, heightOf(top_value / 2), width(), heightOf(top_value / 2));
    }
    QPolygon line;
    // Each point becomes a vertex at its time's column and its value's height, and is marked by a
    // 6-pixel black square.
    for (const core::EnvelopePoint& point : points) line << QPoint(columnOf(point.time), heightOf(point.value));
    p.setPen(QPen(kind == core::EnvelopeKind::level ? QColor(0, 128, 0) : QColor(160, 0, 160), 2));
    p.drawPolyline(line);
    p.setBrush(Qt::black);
    for (const QPoint& at : line) p.drawRect(at.x() - point_box, at.y() - point_box, 2 * point_box, 2 * point_box);
}

void ElementWaveArea::mousePressEvent(QMouseEvent* event) {
    // Only left and right presses become clicks, and only while an element is shown.
    if (!picture_.element || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) return;
    const int column = static_cast<int>(event->position().x());
    // The column maps to a frame through the zoom, floored at 0.
    const std::int64_t frame = std::max<std::int64_t>(picture_.zoom.frame_at(firstFrame(), column, frequency()), 0);
    const int h = std::max(height() - 1, 1);
    // This is the inverse of heightOf: the top row gives 128 and the bottom gives 0.
    const int value = top_value * (h - std::clamp(static_cast<int>(event->position().y()), 0, h)) / h;
    // The click carries the right button, the Shift key, the time in ms, the frame rescaled to the
    // work frequency, and the value. For example, frame 48000 at 48000 Hz with a work frequency of
    // 44100 gives 1000 ms and frame 44100.
    Q_EMIT clicked({event->button() == Qt::RightButton, (event->modifiers() & Qt::ShiftModifier) != 0,
                    static_cast<std::uint32_t>(frame * 1000 / frequency()),
                    frame * picture_.work_frequency / frequency(), value});
}

}  // namespace ui
