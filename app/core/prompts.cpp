/*
 * Gives the buttons each prompt offers and the answer that declines it, and provides a prompter
 * that answers questions from a queue instead of showing dialogs. A caller queues answers with the
 * answer_* methods in the order the questions will come. Each question is recorded and takes the
 * front answer when it is of the type that question expects; otherwise it is marked unexpected and
 * gets a fallback, the safe button for messages and nothing for the rest. messages() and
 * any_unexpected() then show what was asked and whether the queue matched.
 */
#include "core/prompts.h"

#include <algorithm>
#include <type_traits>

#include "core/strings.h"

namespace core {

// Indexes text::buttons by the enum's value, so that table follows the order of Button.
std::string_view caption(Button button) { return text::buttons[static_cast<std::size_t>(button)]; }

// Buttons are listed in the order they are offered.
std::vector<Button> buttons_of(Buttons buttons) {
    switch (buttons) {
        case Buttons::ok:
            return {Button::ok};
        case Buttons::ok_cancel:
            return {Button::ok, Button::cancel};
        case Buttons::yes_no:
            return {Button::yes, Button::no};
        case Buttons::yes_no_cancel:
            return {Button::yes, Button::no, Button::cancel};
        case Buttons::abort_again_ignore:
            return {Button::abort, Button::again, Button::ignore};
    }
    // Reached only for a value outside the enum; falls back to a single OK.
    return {Button::ok};
}

// The answer that declines: no for yes/no, abort for abort/again/ignore, cancel wherever it is
// offered, and OK when it is the only button.
Button safe_answer(Buttons buttons) {
    switch (buttons) {
        case Buttons::ok:
            return Button::ok;
        case Buttons::yes_no:
            return Button::no;
        case Buttons::abort_again_ignore:
            return Button::abort;
        case Buttons::ok_cancel:
        case Buttons::yes_no_cancel:
            return Button::cancel;
    }
    return Button::cancel;
}

Prompter::~Prompter() = default;

void ScriptedPrompter::answer(Button button) { answers_.emplace_back(button); }

void ScriptedPrompter::answer_text(std::optional<std::string> text) {
    answers_.emplace_back(TextAnswer{std::move(text)});
}

void ScriptedPrompter::answer_file(std::optional<std::filesystem::path> path) {
    answers_.emplace_back(FileAnswer{std::move(path)});
}

void ScriptedPrompter::answer_export(std::optional<ExportOptions> options) {
    answers_.emplace_back(ExportAnswer{options});
}

void ScriptedPrompter::answer_track(std::optional<TrackValues> values) { answers_.emplace_back(TrackAnswer{values}); }


template <class T>
std::optional<T> ScriptedPrompter::take(Kind kind, std::string_view text, Buttons buttons) {
    // Every question is recorded before it is answered, so questions_ holds every question in the
    // order asked, answered or not.
    Question& question = questions_.emplace_back(Question{kind, std::string(text), buttons});
    // Only the front answer is looked at; an answer of another type is not skipped but left in
    // place for a later question.
    const T* next = answers_.empty() ? nullptr : std::get_if<T>(&answers_.front());
    if constexpr (std::is_same_v<T, Button>) {
        auto offered = buttons_of(buttons);
        // A queued button the prompt does not offer does not fit, for example yes for an OK/Cancel
        // prompt.
        if (next && std::ranges::find(offered, *next) == offered.end()) next = nullptr;
    }
    if (!next) {
        // The answer stays queued so a later question can still take it.
        question.expected = false;
        return std::nullopt;
    }
    T answer = *next;
    answers_.pop_front();
    return answer;
}

Button ScriptedPrompter::ask(std::string_view text, Buttons buttons) {
    // Without a fitting answer the safe answer is returned, so a message always gets a button.
    return take<Button>(Kind::message, text, buttons).value_or(safe_answer(buttons));
}

std::optional<std::string> ScriptedPrompter::ask_text(std::string_view title, std::string_view) {
    auto answer = take<TextAnswer>(Kind::text, title);
    // A queued answer may itself be empty: that reads like a cancelled dialog, but the question
    // still counts as expected.
    return answer ? answer->text : std::nullopt;
}

std::optional<std::filesystem::path> ScriptedPrompter::choose_file(bool, std::string_view title, std::string_view,
                                                                   const std::filesystem::path&) {
    auto answer = take<FileAnswer>(Kind::file, title);
    return answer ? answer->path : std::nullopt;
}

std::optional<std::filesystem::path> ScriptedPrompter::choose_folder(std::string_view title,
                                                                     const std::filesystem::path& start) {
    // A folder is asked as a file and takes a FileAnswer from the same queue.
    return choose_file(false, title, {}, start);
}

std::optional<ExportOptions> ScriptedPrompter::choose_export(std::string_view title, const ExportOptions&,
                                                             bool offer_adpcm) {
    const auto* next = answers_.empty() ? nullptr : std::get_if<ExportAnswer>(&answers_.front());
    // An ADPCM answer when ADPCM is not offered is refused: the question is recorded as unexpected
    // and the answer stays queued.
    if (next && next->options && next->options->format == ExportFormat::adpcm && !offer_adpcm) {
        questions_.push_back(Question{Kind::export_options, std::string(title), Buttons::ok, false});
        return std::nullopt;
    }
    auto answer = take<ExportAnswer>(Kind::export_options, title);
    return answer ? answer->options : std::nullopt;
}

std::optional<TrackValues> ScriptedPrompter::choose_track(std::size_t track, const TrackValues&) {
    // The title counts from 1: track 0 is recorded as "Track 1".
    auto answer = take<TrackAnswer>(Kind::track, "Track " + std::to_string(track + 1));
    return answer ? answer->values : std::nullopt;
}

template <class Values>
std::optional<Values> ScriptedPrompter::dialog(std::string_view title) {
    // Every dialog is recorded as Kind::dialog; the value type of DialogAnswer decides which
    // dialog an answer fits. choose_time and choose_colour both take DialogAnswer<std::uint32_t>,
    // so either can take an answer queued for the other.
    auto answer = take<DialogAnswer<Values>>(Kind::dialog, title);
    return answer ? answer->values : std::nullopt;
}

std::optional<std::uint32_t> ScriptedPrompter::choose_time(std::string_view title, const TimeFormat&, std::uint32_t) {
    return dialog<std::uint32_t>(title);
}

std::optional<MoveValues> ScriptedPrompter::choose_move(const MoveValues&, const TimeFormat&) {
    return dialog<MoveValues>(text::move_title);
}

std::optional<AlignMode> ScriptedPrompter::choose_align(AlignMode) { return dialog<AlignMode>(text::align_title); }

std::optional<LevelsValues> ScriptedPrompter::choose_levels(const LevelsValues&) {
    return dialog<LevelsValues>(text::levels_title);
}

std::optional<TempoValues> ScriptedPrompter::choose_tempo(const TempoValues&) {
    return dialog<TempoValues>(text::tempo_title);
}

std::optional<MultiPasteValues> ScriptedPrompter::choose_multi_paste(const MultiPasteValues&, const TimeFormat&) {
    return dialog<MultiPasteValues>(text::multi_paste_title);
}

std::optional<SplitValues> ScriptedPrompter::choose_split(const SplitValues&) {
    return dialog<SplitValues>(text::split_title);
}

std::optional<TimeStretchValues> ScriptedPrompter::choose_time_stretch(const TimeStretchValues&, std::uint32_t,
                                                                       const TimeFormat&) {
    return dialog<TimeStretchValues>(text::time_stretch_title);
}

std::optional<Marker> ScriptedPrompter::choose_marker(const Marker& initial, const TimeFormat&) {
    return dialog<Marker>("Marker " + initial.name);
}

std::optional<std::string> ScriptedPrompter::edit_comment(std::string_view title, std::string_view initial) {
    // Shares the text queue with ask_text.
    return ask_text(title, initial);
}

std::optional<FontChoice> ScriptedPrompter::choose_font(const FontChoice&) { return dialog<FontChoice>("Font"); }

std::optional<std::uint32_t> ScriptedPrompter::choose_colour(std::uint32_t) { return dialog<std::uint32_t>("Colour"); }

std::optional<RepeatSettings> ScriptedPrompter::choose_repeats(const RepeatSettings&, std::uint32_t) {
    return dialog<RepeatSettings>(text::multiple_insert_title);
}

std::optional<ElementValues> ScriptedPrompter::choose_element_values(std::string_view title, const ElementValues&,
                                                                     bool has_previous, bool has_next) {
    // A step to a previous or next element that does not exist is refused the same way, leaving
    // the answer queued.
    const auto* next = answers_.empty() ? nullptr : std::get_if<DialogAnswer<ElementValues>>(&answers_.front());
    const auto step = next && next->values ? next->values->step : ElementValues::Step::none;
    if ((step == ElementValues::Step::previous && !has_previous) || (step == ElementValues::Step::next && !has_next)) {
        questions_.push_back(Question{Kind::dialog, std::string(title), Buttons::ok, false});
        return std::nullopt;
    }
    return dialog<ElementValues>(title);
}

std::vector<std::string> ScriptedPrompter::messages() const {
    std::vector<std::string> texts;
    for (const Question& question : questions_)
        if (question.kind == Kind::message) texts.push_back(question.text);
    return texts;
}

bool ScriptedPrompter::any_unexpected() const {
    // True once any question found no fitting answer; answers left over in the queue are not
    // checked here.
    return std::ranges::any_of(questions_, [](const Question& question) { return !question.expected; });
}

}  // namespace core
