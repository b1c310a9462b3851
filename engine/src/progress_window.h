#pragma once

// The engine's progress window: its state and the count of steps done.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace trv {

struct Progress {
    std::uint32_t window = 0;
    std::uint32_t total_given = 0;  // 0: indeterminate
    std::uint32_t total = 1;
    std::uint32_t done = 0;
    std::uint32_t percent = 0;
    std::intptr_t caption = 0;
    bool cancel_allowed = false;
    std::string text;
    bool keep_going = true;
};

// Counts one step, or sets the count of steps done when a value is given;
// returns 0 once the user cancelled.
std::int32_t advance_progress(std::optional<std::uint32_t> done);

// A progress window for the length of a long operation: opened by the
// constructor, closed by the destructor on every way out.
class ProgressWindow {
public:
    // `total` steps, shown as the largest 32-bit count past that; caption 0
    // is the default caption; `text` may be null.
    explicit ProgressWindow(std::uint64_t total, std::intptr_t caption = 0, const char* text = nullptr,
                            bool cancellable = false);
    // With the subject's file name as the text.
    ProgressWindow(std::uint64_t total, const std::filesystem::path& subject, bool cancellable = false)
        : ProgressWindow(total, 0, subject.filename().c_str(), cancellable) {}
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
    void step(std::uint64_t steps = 1);
};

}  // namespace trv
