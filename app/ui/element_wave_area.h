#pragma once

// The picture of the Edit Elements pane: the waveform of the current
// element's sound at the pane's zoom, the used stretch between the limits,
// the sync point and the play position; or one of its envelopes over a faint
// waveform. A click becomes an edit of the element, by the mode's rules.

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/element_editing.h"
#include "core/wave_view.h"

namespace ui {

class WaveOverviews;

class ElementWaveArea : public QWidget {
    Q_OBJECT
public:
    struct Picture {
        std::optional<TrvElemRecord> element;  // none: no current sound
        std::uint32_t sync_point = 0;
        core::ElementView view;
        core::WaveZoom zoom;
        QColor colour;
        std::uint32_t work_frequency = 44100;
        std::optional<std::uint32_t> play_position;  // in the sound (ms)
    };

    explicit ElementWaveArea(WaveOverviews& overviews, QWidget* parent = nullptr);
    void show(const Picture& picture);
    // The column where a time of the sound (ms) is drawn.
    int columnOf(std::uint32_t ms) const;
    // The height in the picture of an envelope value (0 .. 128).
    int heightOf(int value) const;

Q_SIGNALS:
    void clicked(const core::EditorClick& click);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The frequency the sound's frames are counted at (its own).
    std::uint32_t frequency() const;
    std::int64_t firstFrame() const;
    // The lowest and highest sample of each column shown.
    std::vector<core::WaveOverview::Peak> columns();
    void drawWaveform(QPainter& p, const QColor& colour);
    void drawLimits(QPainter& p);
    void drawEnvelope(QPainter& p, core::EnvelopeKind kind);

    WaveOverviews& overviews_;
    Picture picture_;
    std::uint32_t sound_handle_ = 0;
    std::optional<TrvSoundRecord> sound_;
    // The frames of the last fine view, read again only when it moves.
    struct FineFrames {
        std::uint32_t sound = 0;
        std::int64_t first = -1;
        std::int64_t count = 0;
        std::vector<core::WaveOverview::Peak> peaks;
    } fine_;
};

}  // namespace ui
