#pragma once

// The Edit Elements lower pane. For now it holds the sound list: the
// registered sounds by name, the current one selected; choosing one makes it
// the current sound.

#include <QWidget>

#include <cstdint>

#include "core/sound_list.h"

class QListWidget;

namespace ui {

class ElementEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int pane_height = 160;

    ElementEditor(const core::SoundList& sounds, QWidget* parent = nullptr);
    QListWidget* soundList() const { return list_; }

public Q_SLOTS:
    // The list as the program holds it now.
    void showSounds();

Q_SIGNALS:
    void soundChosen(std::uint32_t sound);

private:
    const core::SoundList& sounds_;
    QListWidget* list_;
};

}  // namespace ui
