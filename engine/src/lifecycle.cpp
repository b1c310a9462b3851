/*
 * Opens and closes the engine held in the engine() singleton. trvOpen first checks that the engine
 * is not already open. It then sets the timer period, resets settings, undo and formats, and
 * optionally starts effects. Next it builds the port contexts and refill worker, a hidden message
 * window and two working sounds, and marks the session open only at the end. Any failure after the
 * timer period is taken returns through fail_open into release_everything, which trvClose also
 * runs and which guards the effects, timer period, hidden window, video bridge and worker by their
 * flags or handles. While open, trvMainDlgProc passes every window message to playback, recording
 * and slaved handling.
 */
#include <cctype>
#include <filesystem>
#include <new>

#include "elements.h"
#include "engine.h"
#include "optional_library.h"
#include "platform/cpu.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/timer.h"
#include "platform/windows.h"
#include "ports.h"
#include "render.h"
#include "sounds.h"
#include "time_stretch.h"
#include "trvfx32.h"
#include "undo.h"
#include "working_copy.h"

namespace trv {
namespace {

// Passed to begin_period at open and, once that succeeds, stored so release_everything ends the
// same period.
constexpr std::uint32_t clock_resolution_ms = 1;
// trvOpen fails with err_memory unless trvSetUndoLevel reports this exact level back.
constexpr std::uint32_t initial_undo_level = 3;
// Handed to trvFXInit alongside the three control procedures.
constexpr std::uint32_t effect_notify_message = 1037;
// reset_settings fills every track gain with this value.
constexpr std::size_t gain_table_size = 256;

// Upper-cases the letter, casting through unsigned char so toupper never sees a negative value,
// and maps G to E: 'g' gives 'E', 'f' gives 'F'.
char effects_language(char letter) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return upper == 'G' ? 'E' : upper;
}

// The handle is returned even if locking it fails, leaving format and rate unset; trvOpen only
// checks that the handle is non-zero. The 1764 and 441 it is given keep the 4:1 ratio of a 16-bit
// stereo frame to an 8-bit mono frame.
platform::Handle make_working_sound(const TrvPcmFormat& format, std::uint16_t bytes_per_10ms) {
    platform::Handle h = platform::memory::alloc(sizeof(TrvSoundRecord));
    if (platform::memory::Locked record{h}) {
        record.as<TrvSoundRecord>()->format = format;
        record.as<TrvSoundRecord>()->bytes_per_10ms = bytes_per_10ms;
    }
    return h;
}

// Deletes a record's working file only when its path is non-empty, ignoring removal errors, then
// frees the handle and zeroes it so a second pass skips it.
void release_working_sounds(Engine& e) {
    for (platform::Handle& h : e.render.working_sounds) {
        if (!h) continue;
        if (platform::memory::Locked record{h}) {
            std::error_code ignored;
            if (record.as<TrvSoundRecord>()->working_path[0])
                std::filesystem::remove(record.as<TrvSoundRecord>()->working_path, ignored);
        }
        platform::memory::free(h);
        h = 0;
    }
}

// Restores defaults and replaces the automation, equaliser and aux objects with fresh ones before
// publishing the elements snapshot.
void reset_settings(Engine& e) {
    e.settings = Settings{};
    e.settings.group_volume.fill(128);
    e.settings.tracks.group.fill(-1);
    e.settings.tracks.gain.fill(static_cast<std::uint16_t>(gain_table_size));
    e.model.automation = std::make_shared<AutomationList>();
    e.model.equaliser = std::make_shared<const eq::Settings>();
    e.model.aux = std::make_shared<const aux::Settings>();
    snapshot::publish_elements(e);
}

// Always builds four contexts whatever port_context_count is, each stereo 16-bit at the default
// work frequency. make_unique can throw bad_alloc, which trvOpen turns into err_memory. The worker
// captures e by reference, which holds because the engine is a function-local static.
void create_contexts(Engine& e) {
    e.port_contexts.clear();
    for (std::size_t i = 0; i < 4; ++i) {
        e.port_contexts.push_back(std::make_unique<PortContext>());
        e.port_contexts.back()->format = pcm_format(2, default_work_frequency, 16);
    }
    e.recording = std::make_unique<recording::Recording>();
    e.worker = std::make_unique<platform::threads::WorkerThread>(
        [&e](platform::threads::WorkerThread& self) { playback::run_worker(e, self); },
        platform::realtime::Role::refill);
}

std::uint32_t create_hidden_window() {
    return platform::windows::create(
        [](platform::windows::Hwnd w, std::uint32_t m, platform::windows::WParam wp, platform::windows::LParam lp) {
            return trvMainDlgProc(w, m, wp, lp);
        },
        "TORVD Window");
}

// Releases whatever an open (or a failed open) left; safe on partial state.
void release_everything(Engine& e) {
    trvStopWave();
    e.refill_helper.stop();
    sync::close_devices(e);
    recording::shut_down(e);
    slaved::on_close(e);
    release_optional_library(e.deck_control);
    if (e.video_bridge) release_optional_library(*e.video_bridge);
    e.video_bridge.reset();
    outside::stop(e);
    e.kernel.mixer.buses.buffers.release();
    trvClear();
    release_working_sounds(e);
    for (Port& port : e.settings.ports) free_play_buffers(port);
    if (e.session.hidden_window) platform::windows::destroy(e.session.hidden_window);
    e.session.hidden_window = 0;
    // The worker, which runs run_worker on this engine, is joined before the port contexts and
    // recording are destroyed.
    if (e.worker) e.worker->stop_and_join();
    e.worker.reset();
    e.port_contexts.clear();
    e.recording.reset();
    free_undo_store(e);
    if (e.session.effects_started) trvFXFree();
    e.session.effects_started = false;
    // Ends the period with the value begin_period was given; zero means none was begun.
    if (e.session.timer_period_requested) platform::timer::end_period(e.session.timer_period_requested);
    e.session.timer_period_requested = 0;
    trvSetRenderPump(nullptr, nullptr);
    e.session.app_window = 0;
    // Cleared last so trvOpen can run again and trvMainDlgProc ignores messages from here on.
    e.session.open = false;
}

std::int32_t fail_open(Engine& e, std::int32_t code) {
    release_everything(e);
    return code;
}

}  // namespace

// Constructed once on the first call, even when first calls race, and lives until program exit.
Engine& engine() {
    static Engine instance;
    return instance;
}

}  // namespace trv

using namespace trv;

// An already open engine gives err_in_use and a null record gives err_memory, both before any
// state changes; port_contexts is clamped to max_ports.
std::int32_t trvOpen(std::uint32_t app_window, const TrvOpenRecord* record, std::int32_t init_effects,
                     std::uint32_t port_contexts) {
    Engine& e = engine();
    if (e.session.open) return err_in_use;
    if (!record) return err_memory;

    e.session.simd = platform::cpu::detect().sse2;
    e.port_context_count = std::min<std::uint32_t>(port_contexts, max_ports);
    // A failure here returns directly, as nothing has been acquired yet.
    if (!platform::timer::begin_period(clock_resolution_ms)) return err_clock_resolution;
    e.session.timer_period_requested = clock_resolution_ms;

    reset_settings(e);
    sync::reset(e);
    e.progress = Progress{};
    e.time_code = TimeCode{};
    if (trvSetUndoLevel(initial_undo_level) != initial_undo_level) return fail_open(e, err_memory);
    e.work = WorkFormat::for_frequency(default_work_frequency);
    e.play_format = pcm_format(2, default_work_frequency, 16);
    e.mono_format = pcm_format(1, default_work_frequency, 8);
    e.file_open_buffer = 8192;

    // The stored copy keeps the caller's language unless effects start, when the mapped letter
    // replaces it.
    e.session.open_record = *record;
    if (init_effects) {
        e.session.open_record.language = effects_language(record->language);
        if (!trvFXInit(record->instance, app_window, record->control_procedure[0], record->control_procedure[1],
                       record->control_procedure[2], effect_notify_message,
                       static_cast<unsigned char>(e.session.open_record.language)))
            return fail_open(e, err_memory);
        e.session.effects_started = true;
    }

    build_stretch_window();

    try {
        create_contexts(e);
    } catch (const std::bad_alloc&) {
        return fail_open(e, err_memory);
    }
    e.session.hidden_window = create_hidden_window();
    if (!e.session.hidden_window) return fail_open(e, err_memory);

    // Index 0 is in the play format and index 1 in the mono format.
    e.render.working_sounds = {make_working_sound(e.play_format, 1764), make_working_sound(e.mono_format, 441)};
    if (!e.render.working_sounds[0] || !e.render.working_sounds[1]) return fail_open(e, err_memory);

    e.session.app_window = app_window;
    e.deck_control = bind_optional_library("EXTPILOT.DLL", {"ExtPilotCmd"});
    slaved::on_open(e);
    remove_stale_temporaries(platform::file_system::temp_folder());
    e.refill_helper.start(e);
    // Set only after every step succeeded, so a failed open leaves the session closed.
    e.session.open = true;
    return ok;
}

// Stops playback and discards the rendered mix before freeing the element table, then resets the
// changed range, undo history and sound registrations.
void trvClear(void) {
    Engine& e = engine();
    trvStopWave();
    discard_rendered_mix(e);
    {
        // The braces end the MixEdit as soon as the table is freed, before undo and sound
        // registrations are reset.
        snapshot::MixEdit edit(e);
        free_element_table(e);
    }
    reset_changed_range(e);
    trvResetUndoRedo();
    unregister_all_sounds(e);
    e.model.mix_changed = 0;
}

// Does nothing when not open, so a second close is a no-op.
void trvClose(void) {
    Engine& e = engine();
    if (!e.session.open) return;
    release_everything(e);
}

std::int32_t trvVersion(void) { return trv_version; }

// The window handle is unused and 0 is always returned; messages arriving while closed are
// dropped.
std::intptr_t trvMainDlgProc(std::uint32_t, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    Engine& e = engine();
    if (!e.session.open) return 0;
    playback::window_message(e, message, wparam, lparam);
    recording::window_message(e, message, wparam, lparam);
    slaved::window_message(e, message, wparam, lparam);
    return 0;
}
