#pragma once

// The kvmix commands. Each returns the process's exit status: 0 on success,
// 1 when the engine or a file failed, 2 (through usage()) for a bad command
// line.

#include "arguments.h"

namespace kvmix {

int report_engine();
int show_info(Arguments arguments);
int render(Arguments arguments);
int new_mix(Arguments arguments);
int demo(Arguments arguments);
int list_devices(Arguments arguments);
int play(Arguments arguments);
int record(Arguments arguments);
int extract_sound(Arguments arguments);
int mux(Arguments arguments);

// Prints the usage lines on stderr; returns 2.
int usage();

}  // namespace kvmix
