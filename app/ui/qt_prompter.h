/*
 * Declares QtPrompter, the Qt implementation of core::Prompter. It has one override for each kind
 * of question; ask returns a Button, and the others return the user's answer or nothing on cancel.
 * All dialogs open over parent_, which is given at construction or later through setParent.
 */
#pragma once

// Asks the user through the program's own dialogs. Every question of the
// program goes through a core::Prompter; tests install a scripted one.

#include <QPointer>
#include <QWidget>

#include "core/prompts.h"

namespace ui {

class QtPrompter : public core::Prompter {
public:
    // The parent may be null; Qt then opens the dialogs as top-level windows.
    explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    // Replaces the window that later dialogs open over; a dialog that is already running keeps the
    // parent it was built with.
    void setParent(QWidget* parent) { parent_ = parent; }

    core::Button ask(std::string_view text, core::Buttons buttons) override;
    std::optional<std::string> ask_text(std::string_view title, std::string_view initial) override;
    // save picks a save dialog over an open one. filter is handed to QFileDialog as it is, in Qt's
    // "description (patterns);;" form.
    std::optional<std::filesystem::path> choose_file(bool save, std::string_view title, std::string_view filter,
                                                     const std::filesystem::path& start) override;
    std::optional<std::filesystem::path> choose_folder(std::string_view title,
                                                       const std::filesystem::path& start) override;
    std::optional<core::ExportOptions> choose_export(std::string_view title, const core::ExportOptions& initial,
                                                     bool offer_adpcm) override;
    std::optional<core::TrackValues> choose_track(std::size_t track, const core::TrackValues& initial) override;
    std::optional<std::uint32_t> choose_time(std::string_view title, const core::TimeFormat& format,
                                             std::uint32_t initial) override;
    std::optional<core::MoveValues> choose_move(const core::MoveValues& initial, const core::TimeFormat& format) override;
    std::optional<core::AlignMode> choose_align(core::AlignMode initial) override;
    std::optional<core::LevelsValues> choose_levels(const core::LevelsValues& initial) override;
    std::optional<core::TempoValues> choose_tempo(const core::TempoValues& initial) override;
    std::optional<core::MultiPasteValues> choose_multi_paste(const core::MultiPasteValues& initial,
                                                             const core::TimeFormat& format) override;
    std::optional<core::SplitValues> choose_split(const core::SplitValues& initial) override;
    std::optional<core::TimeStretchValues> choose_time_stretch(const core::TimeStretchValues& initial,
                                                               std::uint32_t length,
                                                               const core::TimeFormat& format) override;
    std::optional<core::Marker> choose_marker(const core::Marker& initial, const core::TimeFormat& format) override;
    std::optional<std::string> edit_comment(std::string_view title, std::string_view initial) override;
    std::optional<core::FontChoice> choose_font(const core::FontChoice& initial) override;
    std::optional<std::uint32_t> choose_colour(std::uint32_t initial) override;
    std::optional<core::RepeatSettings> choose_repeats(const core::RepeatSettings& initial,
                                                       std::uint32_t template_length) override;
    std::optional<core::ElementValues> choose_element_values(std::string_view title,
                                                             const core::ElementValues& initial, bool has_previous,
                                                             bool has_next) override;

private:
    // QPointer becomes null when its widget is destroyed, so a prompter that outlives its window
    // opens dialogs without a parent instead of over a deleted widget.
    QPointer<QWidget> parent_;
};

}  // namespace ui
