#pragma once

// The effects host: finds and loads the effect plug-ins, keeps per plug-in
// and per track the serving instance, chain position and insertion point, and
// runs each track's chain in place on 16-bit stereo buffers.
//
// Small integer arguments travel as 32-bit values of which the low 16 bits
// count (track 0..255, plug-in slot 0..15). Window, module and procedure
// arguments are the platform layer's 32-bit handles.

#include <cstdint>

#if defined(TRV_FXHOST_BUILD)
#define TRVFX_API extern "C" __attribute__((visibility("default")))
#else
#define TRVFX_API extern "C"
#endif

TRVFX_API std::int32_t trvFXInit(std::uint32_t module_instance, std::uint32_t parent_window,
                                 std::uint32_t frame_3d_routine, std::uint32_t std_button_routine,
                                 std::uint32_t text_3d_routine, std::uint32_t notify_message,
                                 std::int32_t language_letter);
TRVFX_API void trvFXFree(void);
TRVFX_API void trvFXChangeRate(std::uint32_t sample_rate);

TRVFX_API std::int32_t trvFXBegProcess(std::uint32_t track);
TRVFX_API std::int32_t trvFXProcessBuf(std::uint32_t track, std::int16_t* buffer, std::uint32_t length_bytes,
                                       std::uint32_t tail_only, std::uint32_t insertion_point);
TRVFX_API void trvFXEndProcess(std::uint32_t track);
TRVFX_API std::int32_t trvFXIsTrackProcessed(std::uint32_t track);
TRVFX_API std::int32_t trvFXIsTrackProcessSilence(std::uint32_t track);

TRVFX_API std::int32_t trvFXGetNumber(void);
TRVFX_API void trvFXGetName(std::uint32_t plugin, char* name_out);  // at least 24 bytes
TRVFX_API void trvFXGetMark(std::uint32_t plugin, std::uint8_t* mark_out);  // 16 bytes

TRVFX_API std::int32_t trvFXGetTrackStatus(std::uint32_t plugin, std::uint32_t track);
TRVFX_API void trvFXSetTrackStatus(std::uint32_t plugin, std::uint32_t track, std::uint32_t value);
TRVFX_API void trvFXGetTrackOrder(std::uint32_t track, std::uint8_t* order_out);  // 16 bytes
TRVFX_API void trvFXSetTrackOrder(std::uint32_t track, const std::uint8_t* order);  // 16 bytes
TRVFX_API void trvFXGetOrder(std::uint32_t plugin, std::uint8_t* out, std::uint32_t count);
TRVFX_API void trvFXSetOrder(std::uint32_t plugin, const std::uint8_t* in, std::uint32_t count);
TRVFX_API void trvFXGetConnect(std::uint32_t plugin, std::uint8_t* out, std::uint32_t count);
TRVFX_API void trvFXSetConnect(std::uint32_t plugin, const std::uint8_t* in, std::uint32_t count);

TRVFX_API std::int32_t trvFXIsTrackConnected(std::uint32_t track, std::uint32_t plugin);
TRVFX_API std::int32_t trvFXGetSet(std::uint32_t track, std::uint32_t plugin);
TRVFX_API std::int32_t trvFXConnect(std::uint32_t track, std::uint32_t plugin);
TRVFX_API std::int32_t trvFXConnectToSet(std::uint32_t track, std::uint32_t plugin, std::uint32_t wanted_instance);
TRVFX_API void trvFXDisconnect(std::uint32_t track, std::uint32_t plugin);

TRVFX_API void trvFXOpenPreset(std::uint32_t track, std::uint32_t plugin, std::uint32_t ignored);
TRVFX_API std::int32_t trvFXOpenDialog(std::uint32_t track, std::uint32_t plugin, const char* title);
TRVFX_API std::int32_t trvFXOpenDialogParent(std::uint32_t parent_window, std::uint32_t track, std::uint32_t plugin,
                                             const char* title);
TRVFX_API void trvFXCloseDialog(std::uint32_t track, std::uint32_t plugin);

TRVFX_API std::int32_t trvFXSave(std::uint32_t plugin, const char* file_name, std::uint32_t file_handle);
TRVFX_API std::int32_t trvFXLoad(std::uint32_t plugin, const char* file_name, std::uint32_t file_handle);
TRVFX_API std::int32_t trvFXSaveRiff(std::uint32_t plugin, const char* file_name, std::uint32_t riff_handle);
TRVFX_API std::int32_t trvFXLoadRiff(std::uint32_t plugin, const char* file_name, std::uint32_t riff_handle);

// The common open/save dialog through the UI bridge. The filter is a list of
// zero-separated description/pattern pairs ending with an empty string.
// Returns 1 when a path was chosen (written to path_out), 0 otherwise.
TRVFX_API std::int32_t trvFXFileSel(std::uint32_t owner_window, std::int32_t save, const char* title,
                                    const char* filter, char* path_out, std::uint32_t path_size);
