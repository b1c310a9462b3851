#pragma once

// The streams of a video file: which to keep, and their names.

#include <QDialog>

#include <string>
#include <vector>

class QTableWidget;

namespace ui {

class StreamChoiceDialog : public QDialog {
    Q_OBJECT
public:
    StreamChoiceDialog(const std::vector<std::string>& names, const std::vector<bool>& selection,
                       QWidget* parent = nullptr);
    std::vector<std::string> names() const;
    std::vector<bool> selection() const;

private:
    QTableWidget* table_;
};

}  // namespace ui
