#pragma once

// The Edit Elements lower pane. For now it holds the sound list: the
// registered sounds by name, the current one selected; choosing one makes it
// the current sound. Above the list it names the current element: a mix
// element picked in the grid, or the current sound's own.

#include <QWidget>

#include <map>

#include <cstdint>

#include "core/sound_list.h"

class QAbstractButton;
class QLabel;
class QListWidget;

namespace ui {

class ElementEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int pane_height = 160;
    // The buttons that type the limits and their fine offsets.
    static constexpr int left_limit = 100;
    static constexpr int right_limit = 101;
    static constexpr int left_offset = 104;
    static constexpr int right_offset = 105;

    ElementEditor(const core::SoundList& sounds, QWidget* parent = nullptr);
    QListWidget* soundList() const { return list_; }
    QLabel* elementLabel() const { return element_; }
    QAbstractButton* button(int id) const;

public Q_SLOTS:
    // The list as the program holds it now.
    void showSounds();
    // A mix element by its index; -1 for the current sound's own element.
    void showElement(qint32 element);

Q_SIGNALS:
    void soundChosen(std::uint32_t sound);
    // The buttons that type the left or right limit, and its fine offset.
    void limitTypingRequested(bool right);
    void fineOffsetRequested(bool end);

private:
    const core::SoundList& sounds_;
    QListWidget* list_;
    QLabel* element_;
    std::map<int, QAbstractButton*> buttons_;
};

}  // namespace ui
