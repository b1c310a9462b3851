#pragma once

// The program with its grid at a known size and one registered sound, with
// helpers to place elements, read them back and probe the grid's pixels.

#include <QImage>

#include <fstream>
#include <iterator>

#include "application_fixture.h"
#include "trv_records.h"
#include "trvmix32.h"
#include "ui/grid_pane.h"
#include "ui/grid_view.h"

namespace app_test {

// The program with a grid of a known size and one sound of `ms` milliseconds.
struct GridRun {
    explicit GridRun(const char* name, int sound_ms = 2000, std::int16_t level = 8000) : run(name) {
        ok = run.start();
        if (!ok) return;
        run.window().resize(1100, 900);
        pane = run.window().gridPane();
        view = pane->view();
        ok = trvRegisterWave(run.writeSound("tone.wav", sound_ms, level).c_str(), &sound) == 0;
        QCoreApplication::processEvents();
    }

    // An element of the whole sound.
    bool add(std::uint16_t track, std::uint32_t start, std::uint16_t flags = 0) const {
        TrvElemRecord element{};
        trvInitEditElem(&element, sound, 0);
        element.track = track;
        element.end += start;
        element.start = start;
        element.flags = flags;
        return trvAddElemDirect(element) == 0;
    }
    // The index of the element at that track and start, -1 if none.
    static std::int32_t indexOf(std::uint16_t track, std::uint32_t start) {
        for (std::int32_t i = 0; i < trvGetElemNumb(); ++i)
            if (element(i).track == track && element(i).start == start) return i;
        return -1;
    }
    static TrvElemRecord element(std::int32_t index) {
        TrvElemRecord e{};
        trvGetElemInfo(&e, index);
        return e;
    }
    static TrvElemRecord element(std::uint16_t track, std::uint32_t start) { return element(indexOf(track, start)); }

    core::GridGeometry geometry() const { return view->gridGeometry(); }
    // A point in the row of the track at the time.
    QPoint at(std::uint32_t time, int track, int down = 10) const {
        const core::GridGeometry g = geometry();
        return {static_cast<int>(g.x_of(time)), g.y_of(track) + down};
    }

    QImage picture() const {
        pane->refresh();
        return view->grab().toImage();
    }
    QColor at(const QImage& image, QPoint point) const {
        const double scale = image.devicePixelRatio();
        return image.pixelColor(QPoint(int(point.x() * scale), int(point.y() * scale)));
    }
    bool anyPixel(const QImage& image, const QRect& area, const QColor& colour) const {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (at(image, {x, y}) == colour) return true;
        return false;
    }
    core::ProgramState& state() { return run.app().state(); }

    ProgramRun run;
    bool ok = false;
    ui::GridPane* pane = nullptr;
    ui::GridView* view = nullptr;
    std::uint32_t sound = 0;
};

// The largest sample of the rendered mix; when it cannot be rendered, the
// engine's code negated (-1 when the render cannot be read).
inline int rendered_peak(const std::filesystem::path& file) {
    if (std::int32_t code = trvRemix(0); code != 0) return -code;
    TrvPcmFormat format{1, 2, 44100, 176400, 4, 16};
    if (trvMixSave(file.c_str(), 0, &format) != 0) return -1;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos) return -1;
    int peak = 0;
    for (std::size_t i = data + 8; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        peak = std::max(peak, std::abs(int{sample}));
    }
    return peak;
}

}  // namespace app_test
