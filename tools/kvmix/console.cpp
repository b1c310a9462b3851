/*
 * Prints printf-style lines for a command: confirm writes to the confirmations stream (stdout, or
 * stderr once standard output carries sound) and note writes to stderr, both silent with quiet;
 * detail adds "kvmix: " and prints only when verbose.
 */
#include "console.h"

#include <unistd.h>

#include <cstdarg>

namespace kvmix {

bool Console::live() const { return !quiet() && ::isatty(STDERR_FILENO); }

void Console::confirm(const char* format, ...) const {
    if (quiet()) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(confirmations_, format, arguments);
    va_end(arguments);
}

void Console::note(const char* format, ...) const {
    if (quiet()) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

void Console::detail(const char* format, ...) const {
    if (!verbose()) return;
    std::fputs("kvmix: ", stderr);
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

}  // namespace kvmix
