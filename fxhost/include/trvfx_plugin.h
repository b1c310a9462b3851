#pragma once

// The binary interface between the effects host and separately built effect
// plug-ins: the shared info block and the entry points the host binds by name.

#include <cstddef>
#include <cstdint>

extern "C" {

#pragma pack(push, 1)
struct TrvFxInfo {
    std::uint32_t parent_window;       // dialogs' parent, target of notifications
    std::uint32_t notify_message;      // 0: the plug-in sends no notifications
    std::uint16_t sample_rate;         // Hz
    std::uint16_t locked_instance;     // written by TRVFXLOCK; 0xFFFF = none free
    std::uint16_t dialog_track;        // track of the current dialog request
    char name[24];                     // plug-in name, zero-terminated
    char dialog_title[24];             // title of the next parameter dialog
    char file_name[256];               // file of the current save or load request
    char mark[16];                     // identification mark, blank-padded, not terminated
    std::uint32_t tail;                // nonzero: sounds on after the input falls silent
    std::uint32_t reserved;
    std::uint32_t frame_3d_routine;    // procedure handles of the application's
    std::uint32_t std_button_routine;  // drawing routines
    std::uint32_t text_3d_routine;
    std::uint32_t file_select_routine;  // the host's trvFXFileSel
};
#pragma pack(pop)

static_assert(sizeof(TrvFxInfo) == 358);
static_assert(offsetof(TrvFxInfo, sample_rate) == 8);
static_assert(offsetof(TrvFxInfo, locked_instance) == 10);
static_assert(offsetof(TrvFxInfo, dialog_track) == 12);
static_assert(offsetof(TrvFxInfo, name) == 14);
static_assert(offsetof(TrvFxInfo, dialog_title) == 38);
static_assert(offsetof(TrvFxInfo, file_name) == 62);
static_assert(offsetof(TrvFxInfo, mark) == 318);
static_assert(offsetof(TrvFxInfo, tail) == 334);
static_assert(offsetof(TrvFxInfo, frame_3d_routine) == 342);
static_assert(offsetof(TrvFxInfo, file_select_routine) == 354);

// Entry points, bound by these names in this order.
typedef std::int32_t (*TrvFxInitFn)(TrvFxInfo* info);
typedef std::int32_t (*TrvFxStartFn)(std::int32_t instance);
typedef void (*TrvFxStopFn)(std::int32_t instance);
typedef void (*TrvFxSetFn)(std::int32_t a, std::int32_t b);
typedef std::int32_t (*TrvFxGetFn)(std::int32_t a);
typedef void (*TrvFxFxFn)(std::int32_t instance, std::int16_t* buffer, std::uint32_t length_bytes);
typedef std::int32_t (*TrvFxDlgOpenFn)(std::int32_t instance);
typedef void (*TrvFxDlgCloseFn)(std::int32_t instance);
typedef void (*TrvFxLockFn)(void);
typedef void (*TrvFxResetFn)(std::int32_t instance);
typedef std::int32_t (*TrvFxFileFn)(std::uint32_t file_handle);  // LOAD, SAVE, LOADRIFF, SAVERIFF
typedef void (*TrvFxFreqFn)(void);
typedef void (*TrvFxPresetOpenFn)(std::int32_t instance);  // optional TRVFXPSTOPEN
}
