#pragma once

// The engine's state: one instance, alive for the whole process, opened and
// closed by trvOpen and trvClose. Each subsystem declares its state in its
// own header; the engine holds one of each.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine_settings.h"
#include "kernel.h"
#include "mix_model.h"
#include "optional_library.h"
#include "outside_processor.h"
#include "platform/threads.h"
#include "playback.h"
#include "ports.h"
#include "progress_window.h"
#include "recording.h"
#include "refill_helper.h"
#include "render.h"
#include "session.h"
#include "slaved_devices.h"
#include "sync.h"
#include "time_units.h"
#include "trv_records.h"
#include "undo.h"
#include "work_format.h"

namespace trv {

struct Engine {
    Session session;
    MixModel model;

    WorkFormat work = WorkFormat::for_frequency(default_work_frequency);
    TrvPcmFormat play_format = pcm_format(2, default_work_frequency, 16);
    TrvPcmFormat mono_format = pcm_format(1, default_work_frequency, 8);
    std::uint32_t file_open_buffer = 8192;
    Settings settings;
    UndoStore undo;
    Progress progress;
    TimeCode time_code;

    // Resources that exist only while open.
    std::uint32_t port_context_count = 0;
    std::vector<std::unique_ptr<PortContext>> port_contexts;
    std::unique_ptr<recording::Recording> recording;  // the four inputs, their takes and monitor
    std::unique_ptr<platform::threads::WorkerThread> worker;
    std::mutex refill_mutex;
    RenderState render;
    kernel::State kernel;
    RefillHelper refill_helper;
    playback::State playback;
    sync::State sync;
    std::optional<OptionalLibrary> video_bridge;  // bound on first use
    OptionalLibrary deck_control;
    outside::Processor outside;
    slaved::State slaved;
};

Engine& engine();

}  // namespace trv
