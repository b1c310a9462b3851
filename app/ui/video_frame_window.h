#pragma once

// Shows the frames of a slaved video device as they come.

#include <QImage>
#include <QWidget>

namespace ui {

class VideoFrameWindow : public QWidget {
    Q_OBJECT
public:
    explicit VideoFrameWindow(QWidget* parent = nullptr);
    const QImage& frame() const { return frame_; }

public Q_SLOTS:
    void showFrame(const QImage& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
};

}  // namespace ui
