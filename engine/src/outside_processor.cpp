/*
 * Drives the outside track-processor library through the engine's Processor state. start loads it
 * from the configured folder, or from the program's folder when none is set, binds all 28 entries,
 * and hands the library the flag table before passing on the work format. Processing consults the
 * per-track stage flags the library maintains. The first failing process code is kept and blocks
 * further processing until cleared. stop calls the exit entry and unloads the module.
 */
#include "outside_processor.h"

#include <string>

#include "engine.h"
#include "platform/modules.h"

namespace trv::outside {
namespace {

constexpr const char* library_name = "trvax.dll";

template <class Proc>
Proc entry(const Processor& p, Entry which) {
    return reinterpret_cast<Proc>(p.entries[which]);
}

std::filesystem::path library_folder(const Processor& p) {
    return p.folder.empty() ? platform::modules::file_name(0).parent_path() : p.folder;
}

// Binds all entries or none.
bool bind(Processor& p) {
    namespace modules = platform::modules;
    platform::Handle module = modules::load(library_folder(p) / modules::library_file_name(library_name));
    if (!module) return false;
    for (std::size_t i = 0; i < entry_count; ++i) {
        // Exports are one-based, so entries[0] is bound to "trvax_1".
        std::string name = "trvax_" + std::to_string(i + 1);
        p.entries[i] = modules::symbol(module, name.c_str());
        if (!p.entries[i]) {
            modules::free(module);
            p.entries.fill(nullptr);
            return false;
        }
    }
    p.module = module;
    return true;
}

void unbind(Processor& p) {
    if (p.module) platform::modules::free(p.module);
    p.module = 0;
    p.entries.fill(nullptr);
}

void for_both_stages(Engine& e, std::size_t track, Entry which) {
    if (!e.outside.bound()) return;
    for (Stage stage : {Stage::before_fader, Stage::after_fader})
        entry<TrvAxStageProc>(e.outside, which)(static_cast<std::uint32_t>(stage), static_cast<std::uint32_t>(track));
}

}  // namespace

void* const* start(Engine& e, std::int32_t argument) {
    Processor& p = e.outside;
    // A repeated start returns the existing table without calling the library's start entry again.
    if (p.bound()) return p.entries.data();
    if (!bind(p)) return nullptr;
    p.flags = {};
    p.error = 0;
    // The library receives the address of p.flags and keeps it up to date from then on; a zero
    // return unloads the module and clears whatever the library wrote into the table.
    if (!entry<TrvAxStartProc>(p, start_entry)(argument, &p.flags)) {
        unbind(p);
        p.flags = {};
        return nullptr;
    }
    tell_work_format(e);
    return p.entries.data();
}

void stop(Engine& e) {
    Processor& p = e.outside;
    p.flags = {};
    if (!p.bound()) return;
    entry<TrvAxExitProc>(p, exit_entry)();
    unbind(p);
}

void tell_work_format(Engine& e) {
    if (!e.outside.bound()) return;
    entry<TrvAxSetValueProc>(e.outside, set_rate_entry)(e.work.frequency);
    entry<TrvAxSetValueProc>(e.outside, set_buffer_size_entry)(e.work.buffer_bytes);
}

bool runs(const Engine& e, Stage stage, std::size_t track) {
    // The flag table has 256 entries per stage, so tracks at 256 or above are never processed.
    return e.outside.bound() && track < 256 && e.outside.flags.stage[static_cast<std::size_t>(stage)][track] != 0;
}

bool process(Engine& e, Stage stage, std::size_t track, std::span<std::int16_t> frames) {
    if (!runs(e, stage, track) || e.outside.error) return false;
    std::int32_t code = entry<TrvAxProcessProc>(e.outside, process_entry)(
        static_cast<std::uint32_t>(stage), static_cast<std::uint32_t>(track), frames.data(),
        static_cast<std::uint32_t>(frames.size_bytes()));
    // Once a nonzero code is stored, the error check above stops later calls, so this keeps the
    // first failure until clear_error.
    e.outside.error = code;
    return code == 0;
}

void begin_processing(Engine& e, std::size_t track) { for_both_stages(e, track, begin_entry); }
void end_processing(Engine& e, std::size_t track) { for_both_stages(e, track, end_entry); }

void clear_error(Engine& e) { e.outside.error = 0; }

void report_error(const Engine& e) {
    if (e.outside.bound() && e.outside.error)
        entry<TrvAxErrorProc>(e.outside, error_report_entry)(e.session.app_window, e.outside.error);
}

}  // namespace trv::outside

void* const* trv_ax_Start(std::int32_t argument) { return trv::outside::start(trv::engine(), argument); }

void trv_ax_Exit(void) { trv::outside::stop(trv::engine()); }
