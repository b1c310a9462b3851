#pragma once

// The entry points of a plug-in module, generated from its definition:
//
//     FX_DEFINE_PLUGIN(fx::compressor_plugin)
//
// in one source file of the module defines the module's plug-in object (one
// per module, reached through fx::this_plugin()), its exported entry points,
// its dialog procedures and the table of the dialog templates it carries.

#include <cstdint>

#include "fx_plugin.h"
#include "fx_settings_files.h"
#include "platform/export.h"
#include "platform/windows.h"
#include "trvfx_plugin.h"

namespace fx {
// The plug-in object of the module; defined by FX_DEFINE_PLUGIN.
Plugin& this_plugin();

using DialogProcedure = platform::windows::LParam(platform::windows::Hwnd window, std::uint32_t message,
                                                  platform::windows::WParam first, platform::windows::LParam second);

// Hands a message that arrived at one of the module's dialog windows to the
// dialog that owns the window, when the window was made with this procedure
// and the call comes from the dialog's thread; 0 otherwise. Provided by the
// windows library, like install_windows.
platform::windows::LParam deliver_dialog_message(DialogProcedure& procedure, platform::windows::Hwnd window,
                                                 std::uint32_t message, platform::windows::WParam first,
                                                 platform::windows::LParam second);
}  // namespace fx

// The dialogs' procedures. Every open dialog owns a platform window whose
// procedure is one of these, so that whoever holds the dialog's handle can
// send or post to it: TRVFXWD serves the parameter dialogs (message 1280
// from TRVFXLOAD and TRVFXLOADRIFF, commands by control number), ValDlgProc
// the list value dialog, ValTypeInProc the type-in dialog and PstDlgProc the
// preset dialog (OK, Cancel and their buttons as commands); ButtonWinProc
// serves the group frames: it answers background erasing as done, so the
// frame never paints over what it encloses, and passes the rest on.
// FX_DEFINE_PLUGIN defines them; a program that shows the dialogs without
// being a plug-in module defines them with FX_DEFINE_DIALOG_PROCEDURES.
extern "C" {
TRV_EXPORT_SYMBOL fx::DialogProcedure TRVFXWD;
TRV_EXPORT_SYMBOL fx::DialogProcedure ValDlgProc;
TRV_EXPORT_SYMBOL fx::DialogProcedure ValTypeInProc;
TRV_EXPORT_SYMBOL fx::DialogProcedure PstDlgProc;
TRV_EXPORT_SYMBOL fx::DialogProcedure ButtonWinProc;
}

#define FX_DIALOG_PROCEDURE(name)                                                                                 \
    platform::windows::LParam name(platform::windows::Hwnd window, std::uint32_t message,                        \
                                   platform::windows::WParam first, platform::windows::LParam second) {          \
        return fx::deliver_dialog_message(name, window, message, first, second);                                  \
    }

#define FX_DEFINE_DIALOG_PROCEDURES                                                                               \
    extern "C" {                                                                                                  \
    FX_DIALOG_PROCEDURE(TRVFXWD)                                                                                  \
    FX_DIALOG_PROCEDURE(ValDlgProc)                                                                               \
    FX_DIALOG_PROCEDURE(ValTypeInProc)                                                                            \
    FX_DIALOG_PROCEDURE(PstDlgProc)                                                                               \
    FX_DIALOG_PROCEDURE(ButtonWinProc)                                                                            \
    }

#define FX_DEFINE_PLUGIN(definition)                                                                              \
    extern "C" {                                                                                                  \
    TRV_EXPORT_SYMBOL extern const std::uint16_t trvDialogTemplates[];                                           \
    const std::uint16_t trvDialogTemplates[] = {100, 101, 102, 103, 0};                                          \
    }                                                                                                             \
    fx::Plugin& fx::this_plugin() {                                                                               \
        static Plugin plugin(definition, module_folder_of(trvDialogTemplates));                                   \
        static const bool windows_installed = (install_windows(plugin), true);                                    \
        (void)windows_installed;                                                                                  \
        return plugin;                                                                                            \
    }                                                                                                             \
    extern "C" {                                                                                                  \
    TRV_EXPORT_SYMBOL std::int32_t TRVFXINIT(TrvFxInfo* info) { return fx::this_plugin().init(info); }           \
    TRV_EXPORT_SYMBOL std::int32_t TRVFXSTART(std::int32_t instance) { return fx::this_plugin().start(instance); } \
    TRV_EXPORT_SYMBOL void TRVFXSTOP(std::int32_t instance) { fx::this_plugin().stop(instance); }                 \
    TRV_EXPORT_SYMBOL void TRVFXSET(std::int32_t, std::int32_t) {}                                                \
    TRV_EXPORT_SYMBOL std::int32_t TRVFXGET(std::int32_t) { return 0; }                                          \
    TRV_EXPORT_SYMBOL void TRVFXFX(std::int32_t instance, std::int16_t* buffer, std::uint32_t length_bytes) {    \
        fx::this_plugin().fx(instance, buffer, length_bytes);                                                     \
    }                                                                                                             \
    TRV_EXPORT_SYMBOL std::int32_t TRVFXDLGOPEN(std::int32_t instance) {                                         \
        return fx::this_plugin().open_dialog(instance);                                                           \
    }                                                                                                             \
    TRV_EXPORT_SYMBOL void TRVFXDLGCLOSE(std::int32_t instance) { fx::this_plugin().close_dialog(instance); }     \
    TRV_EXPORT_SYMBOL void TRVFXLOCK(void) { fx::this_plugin().lock(); }                                          \
    TRV_EXPORT_SYMBOL void TRVFXRESET(std::int32_t instance) { fx::this_plugin().reset(instance); }               \
    TRV_EXPORT_SYMBOL std::int32_t TRVFXLOAD(std::uint32_t file) {                                               \
        return fx::load_settings(fx::this_plugin(), fx::plain_stream, file);                                      \
    }                                                                                                             \
    TRV_EXPORT_SYMBOL std::int32_t TRVFXSAVE(std::uint32_t file) {                                               \
        return fx::save_settings(fx::this_plugin(), fx::plain_stream, file);                                      \
    }                                                                                                             \
    TRV_EXPORT_SYMBOL void TRVFXFREQ(void) { fx::this_plugin().frequency_changed(); }                            \
    TRV_EXPORT_SYMBOL std::int32_t TRVFXLOADRIFF(std::uint32_t file) {                                           \
        return fx::load_settings(fx::this_plugin(), fx::riff_stream, file);                                       \
    }                                                                                                             \
    TRV_EXPORT_SYMBOL std::int32_t TRVFXSAVERIFF(std::uint32_t file) {                                           \
        return fx::save_settings(fx::this_plugin(), fx::riff_stream, file);                                       \
    }                                                                                                             \
    TRV_EXPORT_SYMBOL void TRVFXPSTOPEN(std::int32_t instance) { fx::this_plugin().open_presets(instance); }      \
    }                                                                                                             \
    FX_DEFINE_DIALOG_PROCEDURES
