#pragma once

// The video bridge's exported interface, which the mix engine binds by name.
// One operation runs at a time. The owner window is accepted for
// compatibility; the bridge shows no windows of its own.

#include <cstdint>

#include "trvmix32.h"  // the callback types, the wave format record and the result codes

#if defined(TRV_VIDEO_BRIDGE_BUILD)
#define TRVAVI_API extern "C" __attribute__((visibility("default")))
#else
#define TRVAVI_API extern "C"
#endif

// What trvAviSaveCallback answers once the user cancelled.
inline constexpr std::int32_t trv_avi_user_abort = 198;

// The streams of `video` and the audio of `mix` (named `stream_name`) into
// `destination`, after `choose` (optional) picked and renamed them and the
// user chose how each is saved (through the UI bridge; by default, copied).
TRVAVI_API std::int32_t trvAviMergeMix(const char* video, const char* mix, const char* stream_name,
                                       const char* destination, TrvAviStreamChoiceProc choose, std::uint32_t owner,
                                       TrvAviProgressProc progress);
// One audio stream of `source` (chosen by `choose`, else the first) as a
// 16-bit PCM WAV file at `rate`: the source's channels for PCM, else stereo.
// With a format-dialog title, the user may choose another PCM format first
// (through the UI bridge); cancelling there writes nothing and gives 0.
TRVAVI_API std::int32_t trvAviExctractWave(const char* source, const char* destination, TrvAviAudioChoiceProc choose,
                                           std::uint32_t owner, TrvAviProgressProc progress, const char* format_title,
                                           std::uint32_t rate);
// The video streams of `video`, the audio streams of `wave` and the MIDI
// file `midi` (each may be null) into `destination`.
TRVAVI_API std::int32_t trvAviMix(const char* video, const char* wave, const char* midi, const char* destination,
                                  std::uint32_t owner, TrvAviProgressProc progress);
// The first audio stream of `source` as a PCM WAV file of the given format
// (8, 16, 24 or 32 bits, any channel count and rate).
TRVAVI_API std::int32_t trvAviConvert(const char* source, const char* destination, std::uint32_t owner,
                                      TrvAviProgressProc progress, const TrvWaveFormatEx* format);
// Reports the running operation's percentage done; 0 to go on, or
// trv_avi_user_abort once the progress callback reports Cancel.
TRVAVI_API std::int32_t trvAviSaveCallback(std::int32_t percentage);
