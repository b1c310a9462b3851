#pragma once

// The engine's progress window for the length of a long operation: opened by
// the constructor, closed by the destructor on every way out.

#include <cstdint>
#include <filesystem>

namespace trv {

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
