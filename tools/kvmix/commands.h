#pragma once

// The kvmix commands. Each returns the process's exit status: 0 on success,
// 1 when the engine or a file failed, 2 for an output that would overwrite an
// input; a bad command line throws BadCommandLine (status 2).

#include "arguments.h"

namespace kvmix {

int report_engine(Arguments arguments);
int show_info(Arguments arguments);
int render(Arguments arguments);
int new_mix(Arguments arguments);
int demo(Arguments arguments);
int list_devices(Arguments arguments);
int play(Arguments arguments);
int record(Arguments arguments);
int extract_sound(Arguments arguments);
int mux(Arguments arguments);

}  // namespace kvmix
