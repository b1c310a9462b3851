#pragma once

// Every question the program puts to the user goes through a Prompter: the
// desktop program shows dialogs, tests answer from a script.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/comment_font.h"
#include "core/element_clipboard.h"
#include "core/element_commands.h"
#include "core/element_editing.h"
#include "core/grid_tools.h"
#include "core/mix_export.h"
#include "core/project_file.h"
#include "core/time_text.h"
#include "core/track_settings.h"

namespace core {

enum class Button { ok, cancel, abort, again, ignore, yes, no };
enum class Buttons { ok, ok_cancel, yes_no, yes_no_cancel, abort_again_ignore };

// The caption of a button ("O K", "CANCEL", ...).
std::string_view caption(Button button);
// The buttons a box offers, in order.
std::vector<Button> buttons_of(Buttons buttons);
// The answer that changes nothing: the box's cancel, no or abort button (ok
// when that is the only one).
Button safe_answer(Buttons buttons);

class Prompter {
public:
    virtual ~Prompter();
    virtual Button ask(std::string_view text, Buttons buttons) = 0;
    // A line of text; empty when cancelled.
    virtual std::optional<std::string> ask_text(std::string_view title, std::string_view initial) = 0;
    // A file to open or to save; empty when cancelled.
    virtual std::optional<std::filesystem::path> choose_file(bool save, std::string_view title, std::string_view filter,
                                                             const std::filesystem::path& start) = 0;
    // An existing folder; empty when cancelled.
    virtual std::optional<std::filesystem::path> choose_folder(std::string_view title,
                                                               const std::filesystem::path& start) = 0;
    // The sample format of an export, starting from `initial`; ADPCM only
    // when offered. Empty when cancelled.
    virtual std::optional<ExportOptions> choose_export(std::string_view title, const ExportOptions& initial,
                                                       bool offer_adpcm) = 0;
    // The settings of one track (0 .. 127), starting from `initial`. Empty
    // when cancelled.
    virtual std::optional<TrackValues> choose_track(std::size_t track, const TrackValues& initial) = 0;
    // A time on the timeline typed in the display format, starting from
    // `initial` (ms). Empty when cancelled, like every dialog below.
    virtual std::optional<std::uint32_t> choose_time(std::string_view title, const TimeFormat& format,
                                                     std::uint32_t initial) = 0;
    // How far to move the selected elements.
    virtual std::optional<MoveValues> choose_move(const MoveValues& initial, const TimeFormat& format) = 0;
    virtual std::optional<AlignMode> choose_align(AlignMode initial) = 0;
    virtual std::optional<LevelsValues> choose_levels(const LevelsValues& initial) = 0;
    virtual std::optional<TempoValues> choose_tempo(const TempoValues& initial) = 0;
    virtual std::optional<MultiPasteValues> choose_multi_paste(const MultiPasteValues& initial,
                                                               const TimeFormat& format) = 0;
    virtual std::optional<SplitValues> choose_split(const SplitValues& initial) = 0;
    // The stretch also shown as the length (ms) an element of `length` ms
    // takes with it.
    virtual std::optional<TimeStretchValues> choose_time_stretch(const TimeStretchValues& initial,
                                                                 std::uint32_t length, const TimeFormat& format) = 0;
    // A marker's name, key and position (typed in `format`), starting from
    // `initial`; its comment stays. Empty when cancelled.
    virtual std::optional<Marker> choose_marker(const Marker& initial, const TimeFormat& format) = 0;
    // A text of several lines (a comment), starting from `initial`. Empty
    // when cancelled.
    virtual std::optional<std::string> edit_comment(std::string_view title, std::string_view initial) = 0;
    // A font, starting from `initial`. Empty when cancelled.
    virtual std::optional<FontChoice> choose_font(const FontChoice& initial) = 0;
    // A colour (0x00bbggrr), starting from `initial`. Empty when cancelled.
    virtual std::optional<std::uint32_t> choose_colour(std::uint32_t initial) = 0;
    // The repeats of the multiple insert tool, starting from `initial`; the
    // presets that repeat the sound back to back take `template_length` as
    // their interval. Empty when cancelled.
    virtual std::optional<RepeatSettings> choose_repeats(const RepeatSettings& initial,
                                                         std::uint32_t template_length) = 0;
    // A mix element's name, levels and balances, starting from `initial`;
    // stepping to the element before or after it is offered when there is
    // one. Empty when cancelled.
    virtual std::optional<ElementValues> choose_element_values(std::string_view title, const ElementValues& initial,
                                                               bool has_previous, bool has_next) = 0;
};

// Answers from a queue, in order, and records every question. A question
// the queue does not answer (the queue is empty, its next answer is of
// another kind, or the button is not offered) is recorded as unexpected and
// gets the safe answer or nothing; the queued answer stays for the next one.
class ScriptedPrompter : public Prompter {
public:
    enum class Kind { message, text, file, export_options, track, dialog };
    struct Question {
        Kind kind;
        std::string text;  // the message, or the title of a text or file question
        Buttons buttons = Buttons::ok;
        bool expected = true;
    };

    void answer(Button button);
    void answer_text(std::optional<std::string> text);
    void answer_file(std::optional<std::filesystem::path> path);
    void answer_export(std::optional<ExportOptions> options);
    void answer_track(std::optional<TrackValues> values);
    // The answer of the next dialog that chooses values (choose_time ..
    // choose_repeats): its values, or Cancel.
    template <class Values>
    void answer_dialog(Values values) {
        answers_.emplace_back(DialogAnswer<Values>{values});
    }
    template <class Values>
    void cancel_dialog() {
        answers_.emplace_back(DialogAnswer<Values>{});
    }

    Button ask(std::string_view text, Buttons buttons) override;
    std::optional<std::string> ask_text(std::string_view title, std::string_view initial) override;
    std::optional<std::filesystem::path> choose_file(bool save, std::string_view title, std::string_view filter,
                                                     const std::filesystem::path& start) override;
    // Answered by answer_file like a file choice.
    std::optional<std::filesystem::path> choose_folder(std::string_view title,
                                                       const std::filesystem::path& start) override;
    // An ADPCM answer when ADPCM is not offered is unexpected.
    std::optional<ExportOptions> choose_export(std::string_view title, const ExportOptions& initial,
                                               bool offer_adpcm) override;
    // Recorded with the title "Track N", N counted from 1.
    std::optional<TrackValues> choose_track(std::size_t track, const TrackValues& initial) override;
    // The dialogs of the Edit commands, recorded with their titles.
    std::optional<std::uint32_t> choose_time(std::string_view title, const TimeFormat& format,
                                             std::uint32_t initial) override;
    std::optional<MoveValues> choose_move(const MoveValues& initial, const TimeFormat& format) override;
    std::optional<AlignMode> choose_align(AlignMode initial) override;
    std::optional<LevelsValues> choose_levels(const LevelsValues& initial) override;
    std::optional<TempoValues> choose_tempo(const TempoValues& initial) override;
    std::optional<MultiPasteValues> choose_multi_paste(const MultiPasteValues& initial,
                                                       const TimeFormat& format) override;
    std::optional<SplitValues> choose_split(const SplitValues& initial) override;
    std::optional<TimeStretchValues> choose_time_stretch(const TimeStretchValues& initial, std::uint32_t length,
                                                         const TimeFormat& format) override;
    // Recorded with the title "Marker " and the initial name.
    std::optional<Marker> choose_marker(const Marker& initial, const TimeFormat& format) override;
    // Answered by answer_text like a line of text.
    std::optional<std::string> edit_comment(std::string_view title, std::string_view initial) override;
    // Recorded with the title "Font".
    std::optional<FontChoice> choose_font(const FontChoice& initial) override;
    // Recorded with the title "Colour".
    std::optional<std::uint32_t> choose_colour(std::uint32_t initial) override;
    // Recorded with the title "Multiple Insert".
    std::optional<RepeatSettings> choose_repeats(const RepeatSettings& initial, std::uint32_t template_length) override;
    // Recorded with its title; a step the dialog does not offer is
    // unexpected and cancels.
    std::optional<ElementValues> choose_element_values(std::string_view title, const ElementValues& initial,
                                                       bool has_previous, bool has_next) override;

    const std::vector<Question>& questions() const { return questions_; }
    // The message texts asked so far, in order.
    std::vector<std::string> messages() const;
    bool all_answered() const { return answers_.empty(); }
    bool any_unexpected() const;

private:
    struct TextAnswer {
        std::optional<std::string> text;
    };
    struct FileAnswer {
        std::optional<std::filesystem::path> path;
    };
    struct ExportAnswer {
        std::optional<ExportOptions> options;
    };
    struct TrackAnswer {
        std::optional<TrackValues> values;
    };
    template <class Values>
    struct DialogAnswer {
        std::optional<Values> values;
    };
    using Answer = std::variant<Button, TextAnswer, FileAnswer, ExportAnswer, TrackAnswer, DialogAnswer<std::uint32_t>,
                                DialogAnswer<MoveValues>, DialogAnswer<AlignMode>, DialogAnswer<LevelsValues>,
                                DialogAnswer<TempoValues>, DialogAnswer<MultiPasteValues>, DialogAnswer<SplitValues>,
                                DialogAnswer<TimeStretchValues>, DialogAnswer<Marker>,
                                DialogAnswer<FontChoice>, DialogAnswer<RepeatSettings>,
                                DialogAnswer<ElementValues>>;

    template <class T>
    std::optional<T> take(Kind kind, std::string_view text, Buttons buttons = Buttons::ok);
    template <class Values>
    std::optional<Values> dialog(std::string_view title);

    std::deque<Answer> answers_;
    std::vector<Question> questions_;
};

}  // namespace core
