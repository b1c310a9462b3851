#pragma once

// What a command tells the user besides its errors and what it was asked to
// list: confirmations of what it wrote, notes such as the level report, and
// with -v details. -q keeps everything but errors and warnings off the
// terminal; progress bars and live level lines only appear on a terminal.

#include <cstdio>

#include "arguments.h"

namespace kvmix {

class Console {
public:
    explicit Console(Verbosity verbosity) : verbosity_(verbosity) {}

    bool quiet() const { return verbosity_ == Verbosity::quiet; }
    bool verbose() const { return verbosity_ == Verbosity::verbose; }
    // Progress bars and live lines: on a terminal, not with -q.
    bool live() const;

    // Standard output carries a sound file: confirmations go to stderr.
    void keep_standard_output_for_sound() { confirmations_ = stderr; }

    // A line saying what the command made ("out.wav: mix.KVM, ..."), on
    // stdout; not with -q.
    [[gnu::format(printf, 2, 3)]] void confirm(const char* format, ...) const;
    // A report on stderr ("peak -6.0 dBFS"); not with -q.
    [[gnu::format(printf, 2, 3)]] void note(const char* format, ...) const;
    // "kvmix: " and a line of detail on stderr, with -v only.
    [[gnu::format(printf, 2, 3)]] void detail(const char* format, ...) const;

private:
    Verbosity verbosity_;
    std::FILE* confirmations_ = stdout;
};

}  // namespace kvmix
