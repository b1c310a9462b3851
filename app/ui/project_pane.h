#pragma once

// The Project lower pane: the project's mixes by file name with the comment
// of the chosen one. Choosing a mix opens it with its automation; Add lists
// the open mix, Delete, Up and Down change the list and Validate keeps the
// comment. A listed mix whose file is missing stays listed, marked missing.

#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <optional>

class QAbstractButton;
class QListWidget;
class QPlainTextEdit;

namespace core {
struct ProjectMix;
}

namespace ui {

class Application;
class ButtonGrid;
class HoverHelp;

class ProjectPane : public QWidget {
    Q_OBJECT
public:
    // The pane's controls; their help texts are 21100 + control.
    static constexpr int list = 100;
    static constexpr int add = 200;
    static constexpr int remove = 201;
    static constexpr int up = 202;
    static constexpr int down = 203;
    static constexpr int font = 204;
    static constexpr int validate = 205;
    static constexpr int pane_height = 200;

    explicit ProjectPane(Application& app, QWidget* parent = nullptr);

    QListWidget* mixList() const { return list_; }
    QPlainTextEdit* commentField() const { return comment_; }
    QAbstractButton* button(int id) const;

public Q_SLOTS:
    // The project's mixes as they are now, the open one marked.
    void showMixes();

Q_SIGNALS:
    void helpRequested(const QString& text);

private:
    std::optional<std::size_t> chosen() const;
    void choose(std::size_t entry);
    void openEntry(std::size_t entry);
    void addOpenMix();
    void removeChosen();
    void moveChosen(bool down);
    void validateComment();
    void markChanged();

    Application& app_;
    QListWidget* list_;
    QPlainTextEdit* comment_;
    ButtonGrid* buttons_ = nullptr;
    HoverHelp* help_;
};

}  // namespace ui
