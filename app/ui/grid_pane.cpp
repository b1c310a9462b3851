#include "ui/grid_pane.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ui {

// The track rows with their numbers, drawn in alternating shades.
class TrackRows : public QWidget {
public:
    explicit TrackRows(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName("trackRows");
        setMinimumHeight(GridPane::tracks * GridPane::row_height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        for (int track = 0; track < GridPane::tracks; ++track) {
            const QRect row(0, track * GridPane::row_height, width(), GridPane::row_height);
            p.fillRect(row, track % 2 ? pal.base() : pal.alternateBase());
            const QRect header(0, row.top(), GridPane::header_width, row.height());
            p.fillRect(header, pal.button());
            p.setPen(pal.buttonText().color());
            p.drawText(header, Qt::AlignCenter, QString::number(track + 1));
            p.setPen(pal.mid().color());
            p.drawLine(row.bottomLeft(), row.bottomRight());
        }
        p.drawLine(GridPane::header_width, 0, GridPane::header_width, height());
    }
};

GridPane::GridPane(QWidget* parent) : QWidget(parent), rows_(new TrackRows), help_(new QLabel) {
    setObjectName("gridPane");
    setFocusPolicy(Qt::StrongFocus);
    auto* scroller = new QScrollArea;
    scroller->setWidget(rows_);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::StyledPanel);
    help_->setObjectName("helpLine");
    help_->setFrameShape(QFrame::Panel);
    help_->setFrameShadow(QFrame::Sunken);
    help_->setMinimumHeight(help_->fontMetrics().height() + 6);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroller, 1);
    layout->addWidget(help_);
}

void GridPane::showHelp(const QString& text) { help_->setText(text); }
void GridPane::command(int command) { Q_EMIT commandReceived(command); }

}  // namespace ui
