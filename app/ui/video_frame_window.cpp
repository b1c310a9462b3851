/*
 * Shows the latest frame it is given, scaled into the window.
 */
#include "ui/video_frame_window.h"

#include <QPainter>

namespace ui {

VideoFrameWindow::VideoFrameWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("videoFrameWindow");
    setWindowTitle(tr("Video"));
}

void VideoFrameWindow::showFrame(const QImage& frame) {
    // Only a change of frame size resizes the window, so a size the user chose holds while
    // same-sized frames keep arriving.
    if (frame_.size() != frame.size()) resize(frame.size());
    frame_ = frame;
    if (!isVisible()) show();
    update();
}

void VideoFrameWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    // Scaled and centred: a 640x480 frame in an 800x500 window becomes 666x500, drawn 67 pixels
    // from the left.
    const QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawImage(target, frame_);
}

}  // namespace ui
