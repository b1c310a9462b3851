#pragma once

// The mix engine's exported interface. Functions that can fail return 0 or an
// engine error code (trv_errors.h). Sound and window handles are the
// platform layer's 32-bit handles.

#include <cstdint>

#include "trv_errors.h"
#include "trv_records.h"

#if defined(TRV_ENGINE_BUILD)
#define TRVMIX_API extern "C" __attribute__((visibility("default")))
#else
#define TRVMIX_API extern "C"
#endif

inline constexpr std::int32_t trv_version = 1037;

typedef std::int32_t (*TrvEnumWaveProc)(std::uint32_t sound);
typedef std::int32_t (*TrvEnumElemProc)(TrvElemRecord* element, std::int32_t index, std::intptr_t user);
// Window and dialog procedures: window, message, wparam, lparam.
typedef std::intptr_t (*TrvDialogProc)(std::uint32_t window, std::uint32_t message, std::uintptr_t wparam,
                                       std::intptr_t lparam);

// Notifications to the application window given to trvOpen: the platform's
// first user message (0x400) + n, each delivered while bit n of the
// notification mask (trvSetExtMsgMap) is set. Those of a render are sent and
// waited for; the device and timer threads send them without waiting; all
// others are posted.
enum TrvNotification : std::uint32_t {
    trv_notify_position = 0x400,        // wParam mode (0 mix, 1 one element), lParam position (ms)
    trv_notify_play_ended = 0x401,      // wParam mode; the devices are released
    trv_notify_underrun = 0x402,        // playback stopped: too few buffers were queued
    trv_notify_record_levels = 0x403,   // wParam flags, lParam the input's TrvRecordLevels
    trv_notify_take_played = 0x404,     // trvPlayRecord reached the end of the take
    trv_notify_sounds_changed = 0x405,  // wParam pair count, lParam the (old, new) sound pairs
    trv_notify_render_started = 0x407,
    trv_notify_render_ended = 0x408,
    trv_notify_play_started = 0x409,    // wParam mode, lParam nonzero when looping
    trv_notify_disk_write_error = 0x40A,  // wParam input: its recording stopped; lParam the cause
    trv_notify_levels = 0x40B,          // its mask bit also switches meter gathering on
    trv_notify_vlan_mode = 0x40C,       // wParam 1, lParam the recorder's mode text
};

// Posted to the sequencer window (trvSetSeqHwnd) while playback drives it:
// wParam one of TrvSequencerCommand, lParam the position (ms) to locate to.
inline constexpr std::uint32_t trv_notify_sequencer = 0x4FF;
enum TrvSequencerCommand : std::uint32_t { trv_sequencer_locate = 0, trv_sequencer_start = 1, trv_sequencer_stop = 2 };

// Lifecycle and the mix model.
TRVMIX_API std::int32_t trvOpen(std::uint32_t app_window, const TrvOpenRecord* record, std::int32_t init_effects,
                                std::uint32_t port_contexts);
TRVMIX_API void trvClear(void);
TRVMIX_API void trvClose(void);
TRVMIX_API std::int32_t trvVersion(void);

TRVMIX_API std::uint32_t trvGetWaveInfo(std::uint32_t index);
TRVMIX_API std::int32_t trvGetWaveIndex(std::uint32_t sound);
TRVMIX_API std::int32_t trvEnumRegWave(TrvEnumWaveProc callback);

TRVMIX_API void trvEnumElem(TrvEnumElemProc callback, std::intptr_t user);
TRVMIX_API std::int32_t trvGetElemNumb(void);
TRVMIX_API std::int32_t trvGetElemInfo(TrvElemRecord* destination, std::int32_t index);
TRVMIX_API std::int32_t trvGetElemIndex(std::uint32_t track, std::uint32_t position);
TRVMIX_API std::int32_t trvGetElemIndexTrack(std::uint32_t track, std::uint32_t position);
TRVMIX_API void trvCalcRealEnd(TrvElemRecord* element);
TRVMIX_API std::uint32_t trvBegOfTrackPos(void);
TRVMIX_API std::uint32_t trvEndOfTrackPos(void);
TRVMIX_API std::uint32_t trvIsMixChanged(void);
TRVMIX_API std::int32_t trvIsMixOK(void);

// Progress window of long operations.
TRVMIX_API std::int32_t trvInitProgress(std::uint32_t total, std::intptr_t caption, std::int32_t allow_cancel,
                                        const char* text);
TRVMIX_API std::int32_t trvUpdateProgress(void);
TRVMIX_API void trvEndProgress(void);
TRVMIX_API std::intptr_t trvProgressDlgProc(std::uint32_t window, std::uint32_t message, std::uintptr_t wparam,
                                            std::intptr_t lparam);
TRVMIX_API std::intptr_t trvMainDlgProc(std::uint32_t window, std::uint32_t message, std::uintptr_t wparam,
                                        std::intptr_t lparam);

// Undo store.
TRVMIX_API std::uint32_t trvSetUndoLevel(std::uint32_t level);
TRVMIX_API void trvResetUndoRedo(void);
// Snapshot of the element table before an edit: 0, 13 without elements, 4.
TRVMIX_API std::int32_t trvPrepareUndo(void);
// direction 0 undoes, nonzero redoes: 0 (also when there is nothing to do),
// an error code, or -1 (0xFFFFFFFF) while undo is disabled (level 0).
TRVMIX_API std::int32_t trvUndoRedo(std::int32_t direction);
// Bit 0: undo possible; bit 1: redo possible.
TRVMIX_API std::uint32_t trvUndoRedoStatus(void);

// Time positions and formats. Format codes: 1 milliseconds, 2 sample frames,
// 4 bytes, 8 SMPTE, 16 MIDI bars:beats:ticks, 256 clock (hundredths).
TRVMIX_API std::int32_t trvSetSmpte(std::uint8_t frames_per_second);
TRVMIX_API std::int32_t trvSetMidi(std::uint16_t tempo, std::uint16_t beats_per_bar, std::uint16_t ticks_per_beat);
// Unknown format pairs give 0; a result in milliseconds is rounded up to the grid.
TRVMIX_API std::uint32_t trvGetTimeDirect(std::uint32_t from, std::uint32_t to, std::uint32_t value,
                                          std::uint32_t rate, std::uint16_t block_align, std::uint16_t grid);
// Sound 0 stands for the work format; a sound that cannot be read gives 5.
TRVMIX_API std::uint32_t trvGetTime(std::uint32_t sound, std::uint32_t from, std::uint32_t to, std::uint32_t value,
                                    std::uint16_t grid);
TRVMIX_API std::int32_t trvTimeOfWave(std::uint32_t sound, std::uint32_t to, std::uint32_t* result);
// text: at least 16 bytes; returns the number of characters written.
TRVMIX_API std::int32_t trvGetTimeText(std::uint32_t format, std::uint32_t value, char* text,
                                       std::int32_t zero_based);

// Ports and devices.
TRVMIX_API std::int32_t trvSetPort(std::int32_t kind, std::uint32_t device);
TRVMIX_API std::uint32_t trvGetPort(std::int32_t kind);
TRVMIX_API std::int32_t trvCheckPort(std::int32_t kind, std::uint32_t device);
TRVMIX_API void trvTestInOutPort(std::uint32_t* results, std::uint32_t count);
TRVMIX_API void trvSetPortVol(const std::uint8_t* volumes, std::uint32_t count);
TRVMIX_API void trvSetPortMono(std::uint32_t port, std::uint32_t flag);
TRVMIX_API std::uint32_t trvGetPortMono(std::uint32_t port);

// Work format and buffers.
TRVMIX_API std::int32_t trvSetBaseWorkFreq(std::int32_t frequency);
TRVMIX_API void trvSetPlayBufNumber(std::uint32_t count);
TRVMIX_API void trvSetFileOpenBufSize(std::uint32_t bytes);
TRVMIX_API std::uint32_t trvGetFileOpenBufSize(void);
// Returns the period it applied: the request kept inside the timer's range.
TRVMIX_API std::uint32_t trvSetTimerFreq(std::uint32_t period_ms);
TRVMIX_API void trvEnableIntTimer(std::uint32_t flag);
TRVMIX_API void trvSetPlayStatus(std::uint32_t flag);

// Tracks.
TRVMIX_API void trvSetTrackMap(const std::uint8_t* ports, std::uint32_t count);
TRVMIX_API void trvSetTrackVol(const std::uint8_t* volumes, std::uint32_t count);
TRVMIX_API void trvSetTrackPan(const std::uint8_t* balances, std::uint32_t count);
TRVMIX_API void trvSetTrackEna(const std::uint8_t* enables, std::uint32_t count);
TRVMIX_API void trvSetTrackGroup(std::uint32_t track, std::int8_t group);
TRVMIX_API void trvSetTrackGroupVol(std::uint32_t group, std::uint8_t volume);
TRVMIX_API void trvSetMasterVol(std::uint16_t volume);
TRVMIX_API void trvSetOneTrackPhase(std::uint32_t track, std::uint32_t flag);
TRVMIX_API void trvSetAllTrackPhase(const std::uint8_t* flags, std::uint32_t count);
TRVMIX_API void trvSetOneTrackGain(std::uint32_t track, std::int8_t decibels);
TRVMIX_API void trvSetAllTrackGain(const std::int8_t* decibels, std::uint32_t count);
TRVMIX_API void trvSetTrackSolo(std::uint16_t track);

// Switches.
TRVMIX_API void trvSetVolMode(std::uint32_t flag);
TRVMIX_API std::uint32_t trvGetVolMode(void);
TRVMIX_API void trvGetVolText(std::uint32_t volume, char* text);  // at least 16 bytes
TRVMIX_API void trvSetVolTransMode(std::uint32_t flag);
TRVMIX_API std::uint32_t trvGetVolTransMode(void);
TRVMIX_API void trvSetAudioPortSync(std::uint32_t flag);
TRVMIX_API std::uint32_t trvGetAudioPortSync(void);
TRVMIX_API std::int32_t trvSetOutputRes(std::uint32_t bits);
TRVMIX_API std::uint32_t trvGetOutputRes(void);
TRVMIX_API void trvSetOutputBufferMethod(std::uint32_t method);
TRVMIX_API std::uint32_t trvGetOutputBufferMethod(void);
TRVMIX_API void trvSetRecMute(const TrvRecMute* window);
TRVMIX_API void trvSetArrange(std::uint16_t index, const TrvArrangeSegment* segments, std::uint16_t count);
TRVMIX_API void trvSetExtMsgMap(std::uint32_t mask);
TRVMIX_API void trvSetSeqHwnd(std::uint32_t window);

// Synchronisation over MIDI (the devices are the MIDI ports of trvSetPort
// kinds 0 and 1). trvSetSync: each flag <0 unchanged, 0 off, 1 on; with
// reopen the devices are opened again, 1 when one fails (its flag goes off).
TRVMIX_API std::int32_t trvSetSync(std::int32_t midi_in, std::int32_t midi_out, std::int32_t reopen);
TRVMIX_API void trvSetLockTime(std::uint32_t ms);
TRVMIX_API void trvSetSyncOffset(std::uint32_t ms);
TRVMIX_API std::int32_t trvSetDropOutTime(std::uint32_t ms);
TRVMIX_API void trvSetClockOutFlags(std::uint16_t flags);
TRVMIX_API std::uint16_t trvGetClockOutFlags(void);

// The caller's lock guards the event list; the engine holds it around every read.
// The lock that guards the application's automation list: the engine takes
// it while it copies the list in trvSetAuto. Recursive; null is ignored.
typedef struct TrvLock TrvLock;
TRVMIX_API TrvLock* trvCreateLock(void);
TRVMIX_API void trvEnterLock(TrvLock* lock);
TRVMIX_API void trvLeaveLock(TrvLock* lock);
TRVMIX_API void trvFreeLock(TrvLock* lock);
// Installs a copy of the automation list (8-byte events in the memory block
// event_list) and of the per-track bits, taken under the lock; the list is
// installed again after every change.
TRVMIX_API void trvSetAuto(TrvLock* lock, std::uint32_t enable, std::uint32_t event_list, std::uint16_t event_count,
                           const std::uint8_t* track_bits, std::uint32_t byte_count);
TRVMIX_API void trvSetElemProcessingParams(std::uint32_t enable, std::uint32_t effect_track);
TRVMIX_API void trvSetPortProcessingParams(std::uint32_t enable, std::uint32_t port, std::uint32_t effect_track);

// Element operations.
TRVMIX_API std::int32_t trvInitEditElem(TrvElemRecord* element, std::uint32_t sound, std::int32_t keep_levels);
TRVMIX_API std::int32_t trvAddElemDirect(TrvElemRecord element);
TRVMIX_API std::int32_t trvUpdateElemDirect(TrvElemRecord element, std::int32_t index, std::int32_t extend_changed_range);
TRVMIX_API std::int32_t trvSetElemFlags(std::uint16_t flags, std::int32_t index);
TRVMIX_API std::int32_t trvDelElem(std::int32_t index);
TRVMIX_API std::int32_t trvSearchElem(const char* sound_name, const TrvElemRecord* element);

// Playback.
TRVMIX_API std::int32_t trvPlayMixRealTime(std::uint32_t start, std::uint32_t loop_start, std::uint32_t end,
                                           std::int32_t loop, std::int32_t start_now, std::uint32_t gap);
TRVMIX_API std::int32_t trvPlayWaveMix(std::uint32_t start, std::uint32_t loop_start, std::uint32_t end,
                                       std::int32_t loop, std::int32_t start_now, std::int32_t mono, std::uint32_t gap);
// One element alone, from an offset into it (ms, at most its end); starts at once.
TRVMIX_API std::int32_t trvPlayWaveElemDirect(TrvElemRecord element, std::int32_t loop, std::uint32_t offset);
TRVMIX_API std::int32_t trvPlayWaveElemIndirect(std::int32_t index, std::int32_t loop);
TRVMIX_API void trvPlayWaveStart(void);
TRVMIX_API void trvStopWave(void);
TRVMIX_API std::int32_t trvPlayAny(const char* file);
TRVMIX_API void trvStopPlayAny(void);
TRVMIX_API std::int32_t trvIsPlaying(void);
TRVMIX_API std::int32_t trvGetWavePos(std::uint32_t port, TrvTimeRecord* time);
TRVMIX_API std::int32_t trvGetCurLevels(TrvCurLevels* destination, std::uint32_t port);
TRVMIX_API void trvSetPlaySpeedAndReverse(std::uint32_t which, std::uint32_t enable, std::uint32_t source_count,
                                          std::uint32_t output_count, std::uint32_t reverse);
TRVMIX_API std::uint32_t trvTimerTime(void);
// Refills of the current (or last) play that finished late: after the moment
// their buffer was due again, or less than 5 ms before it. A buffer is due
// when, without it, fewer buffers would wait at its device than the underrun
// rule asks for (three). Each play starts counting from 0.
TRVMIX_API std::uint32_t trvGetLateRefills(void);

// Recording. Four inputs (0..3); the plain functions work on input 0, the
// Ex functions take an input and the AllEx functions work on every input
// that has a device. Format codes are wave format capability bits: 16 bits
// when any of 0xCCC is set (else 8), stereo when any of 0xAAA is set (else
// mono), 24 bits when bit 31 is set; the rate is always the work frequency.
// Positions are ms of the mix, 0xFFFFFFFF for none; length targets are
// bytes of the take, 0 for none. The play variant (the monitor flag) plays
// the monitor mix, the mono render of trvRemix(1), while recording with
// playback. When a write fails while recording, the take is finished with
// what reached its file and can be saved; trv_notify_disk_write_error tells
// the application (wparam input, lparam 35 disk full, 4 memory full, 8 other
// write error).
#pragma pack(push, 1)
// An input's meters, notified with trv_notify_record_levels (flags: 4 peaks,
// 2 record position, 1 mix position).
struct TrvRecordLevels {
    std::uint32_t mix_position;     // ms
    std::uint32_t record_position;  // ms recorded
    std::uint16_t peak_left;        // of the last buffer, 16-bit scale
    std::uint16_t peak_right;
};
// Recording under MIDI time code: a punch prepared at the locked position.
struct TrvRecordSync {
    std::uint32_t enable;
    std::uint32_t play_variant;  // nonzero: play the monitor mix
    std::uint32_t meter;         // keep metering while recording
    std::uint32_t play_position; // 0xFFFFFFFF: record without playback
};
#pragma pack(pop)
static_assert(sizeof(TrvRecordLevels) == 12);
static_assert(offsetof(TrvRecordLevels, peak_left) == 8);
static_assert(sizeof(TrvRecordSync) == 16);
static_assert(offsetof(TrvRecordSync, play_position) == 12);

TRVMIX_API std::int32_t trvSetWaveInPortEx(std::uint32_t input, std::uint32_t device);
TRVMIX_API std::int32_t trvSetRecordFormat(std::int32_t code);
TRVMIX_API std::int32_t trvSetRecordFormatEx(std::uint32_t input, std::int32_t code);
TRVMIX_API std::int32_t trvOpenWaveInput(std::uint32_t buffer_ms);
TRVMIX_API std::int32_t trvOpenWaveInputEx(std::uint32_t input, std::uint32_t buffer_ms);
TRVMIX_API std::int32_t trvOpenAllWaveInputEx(std::uint32_t buffer_ms);
TRVMIX_API void trvCloseWaveInput(void);
TRVMIX_API void trvCloseWaveInputEx(std::uint32_t input);
TRVMIX_API void trvCloseAllWaveInputEx(void);
TRVMIX_API std::int32_t trvPrepareRecord(std::int32_t play_variant, std::int32_t meter, std::uint32_t position,
                                         std::uint32_t length_target);
TRVMIX_API std::int32_t trvPrepareRecordEx(std::uint32_t input, std::int32_t play_variant, std::int32_t meter,
                                           std::uint32_t position, std::uint32_t length_target);
TRVMIX_API std::int32_t trvPrepareAllRecordEx(std::int32_t play_variant, std::int32_t meter, std::uint32_t position,
                                              std::uint32_t length_target);
TRVMIX_API std::int32_t trvStartRecord(void);
TRVMIX_API std::int32_t trvStartRecordEx(std::uint32_t input);
TRVMIX_API std::int32_t trvStartAllRecordEx(void);
TRVMIX_API std::int32_t trvDoRecord(std::int32_t play_variant, std::int32_t meter, std::uint32_t position);
TRVMIX_API std::int32_t trvDoRecordEx(std::uint32_t input, std::int32_t play_variant, std::int32_t meter,
                                      std::uint32_t position);
TRVMIX_API std::int32_t trvDoAllRecordEx(std::int32_t play_variant, std::int32_t meter, std::uint32_t position);
// Mode 0 finishes the take (padded with silence up to a length target);
// nonzero pauses it at the play position. Returns the bytes recorded (all
// inputs together for AllEx).
TRVMIX_API std::uint32_t trvStopRecord(std::int32_t mode, std::uint32_t length_target);
TRVMIX_API std::uint32_t trvStopRecordEx(std::uint32_t input, std::int32_t mode, std::uint32_t length_target);
TRVMIX_API std::uint32_t trvStopAllRecordEx(std::int32_t mode, std::uint32_t length_target);
// 0, 4, 8 (target not written), 11 (no take or take not readable).
TRVMIX_API std::int32_t trvSaveRecord(const char* file);
TRVMIX_API std::int32_t trvSaveRecordEx(std::uint32_t input, const char* file);
// One name per input; inputs without a name are left alone.
TRVMIX_API std::int32_t trvSaveAllRecordEx(const char* const files[4]);
// Left and right channels of a stereo take into two mono files; 6 for a mono take.
TRVMIX_API std::int32_t trvSaveRecordSplit(const char* left_file, const char* right_file);
TRVMIX_API std::int32_t trvSaveRecordSplitEx(std::uint32_t input, const char* left_file, const char* right_file);
TRVMIX_API void trvClearRecFile(void);
TRVMIX_API void trvClearRecFileEx(std::uint32_t input);
TRVMIX_API void trvClearAllRecFileEx(void);
// Plays input 0's take on port 0: 0, 9 (no port 0), 10 (no take), 11 (take
// not readable), 1 (device refused).
TRVMIX_API std::int32_t trvPlayRecord(void);
TRVMIX_API void trvStopPlayRecord(void);
TRVMIX_API void trvSetRecordMode(std::uint32_t memory);
TRVMIX_API std::int32_t trvSetRecTempPath(const char* path);
TRVMIX_API std::int32_t trvSetAutoRecPath(const char* path);
TRVMIX_API void trvSetWaveOutRecMonPort(std::int32_t port);
TRVMIX_API void trvSetRecProcessingBaseTrack(std::uint32_t track);
TRVMIX_API void trvSetQuadRecMode(std::uint32_t flag);
TRVMIX_API void trvSetRecordSync(const TrvRecordSync* sync);
// Copies an input's meters; 0 for an unknown input or a null destination.
TRVMIX_API std::int32_t trvGetRecordLevels(TrvRecordLevels* levels);
TRVMIX_API std::int32_t trvGetRecordLevelsEx(std::uint32_t input, TrvRecordLevels* levels);

// Render to file. The stage mask selects the processing stages a selection
// render applies beyond the elements' own path; trvRemix uses 0xFFFF.
TRVMIX_API std::int32_t trvRemix(std::int32_t mono);
// Nonzero when the monitor mix (the mono render) is there to be played.
TRVMIX_API std::int32_t trvIsMixMonOK(void);
// Stops the running render, or the running save of the render (26).
TRVMIX_API void trvStopRemix(void);
// While a render (trvRemix, trvRemixSel, trvRemixSelBetweenPos, trvTracking)
// or a save of the rendered mix runs, the engine serves the calling thread's
// windows and calls `pump` with `context` about every 50 ms of audio, in
// that thread: the application keeps its windows alive there and may call
// trvStopRemix. A null pump removes it.
typedef void (*TrvRenderPumpProc)(void* context);
TRVMIX_API void trvSetRenderPump(TrvRenderPumpProc pump, void* context);
TRVMIX_API std::int32_t trvRemixSelBetweenPos(const char* file, std::uint32_t start, std::uint32_t end,
                                              std::uint16_t stage_mask);
TRVMIX_API std::int32_t trvRemixSel(const char* file, std::uint16_t stage_mask);
// The format is completed as PCM and written back.
TRVMIX_API std::int32_t trvMixSave(const char* file, std::int32_t normalise, TrvPcmFormat* format);
TRVMIX_API std::int32_t trvMixSaveADPCM(const char* file);
TRVMIX_API std::int32_t trvTracking(const char* file, std::int32_t normalise);

// Mix files. The locate callback gets a 512-byte buffer holding the name of
// a sound file that cannot be found; it may rewrite it and returns nonzero
// to use it, 0 to drop that sound.
typedef std::int32_t (*TrvLocateProc)(char* name);
TRVMIX_API std::int32_t trvSave(char* path);
TRVMIX_API std::int32_t trvSaveEx(char* path, std::int32_t import_optical);
TRVMIX_API std::int32_t trvSaveHandle(std::uint32_t file);
TRVMIX_API std::int32_t trvSaveHandleEx(std::uint32_t file, std::int32_t import_optical);
TRVMIX_API std::int32_t trvSaveRiff(std::uint32_t riff);
TRVMIX_API std::int32_t trvSaveRiffEx(std::uint32_t riff, std::int32_t import_optical);
TRVMIX_API std::int32_t trvLoad(const char* path, TrvLocateProc locate, std::uint32_t track_limit,
                                std::uint32_t channel_budget);
TRVMIX_API std::int32_t trvLoadHandle(std::uint32_t file, TrvLocateProc locate, std::uint32_t track_limit,
                                      std::uint32_t channel_budget);
TRVMIX_API std::int32_t trvLoadRiff(std::uint32_t riff, TrvLocateProc locate, std::uint32_t track_limit,
                                    std::uint32_t channel_budget);

// Sounds.
TRVMIX_API std::int32_t trvRegisterWave(const char* path, std::uint32_t* sound);
TRVMIX_API void trvCheckRegisteredWaves(void);
// Registers the two stereo pairs of a four-channel file as two sounds.
TRVMIX_API std::int32_t trvRegisterK4CWave(const char* path, std::uint32_t* first_pair, std::uint32_t* second_pair);
// 1 when two registered sounds carry this name (the first two in table order).
TRVMIX_API std::int32_t trvGetK4CWave(const char* path, std::uint32_t* first_pair, std::uint32_t* second_pair);
TRVMIX_API std::int32_t trvUnRegisterWave(std::uint32_t sound);
TRVMIX_API std::uint32_t trvIsWaveRegistered(const char* name);
TRVMIX_API std::int32_t trvMoveWave(const char* folder, std::uint32_t sound, std::int32_t delete_source);
// The sample data length of a PCM WAV or AIFF file (0 when not usable) and its format.
TRVMIX_API std::uint32_t trvWaveFileFormat(const char* path, TrvPcmFormat* format);
// A buffered file handle (platform/mmio.h) positioned at the sound's first
// sample byte, or 0; the caller closes it.
TRVMIX_API std::uint32_t trvOpenOrigWaveFile(const TrvSoundRecord* sound, std::uint32_t buffer_size);
TRVMIX_API std::int32_t trvWaveUniConvert(const char* source, const char* destination, const TrvPcmFormat* format);
// The folder for working copies; null or "" uses the system's temporary folder.
TRVMIX_API std::int32_t trvSetTempPath(const char* path);

// Destructive edits. Each rewrites the samples of the stretch of its sound an
// element uses (its byte range in the sample data), in place in the sound's
// working file: for a sound used without a working copy that is the user's own
// file, and every element using that stretch hears the change. Only the
// element's sound handle, begin and end in the sound and fine offsets are
// read; the range is cut to the sample data. Blocks go through the 16-bit
// stereo work format, so rewritten 24-bit samples keep 16-bit precision. Two
// of these functions must not run at the same time, nor while playback reads
// the sound. Results: 0; 4 memory; 5 the sound is not registered; 6 the sound
// is not at the work frequency or its file is not the PCM WAV file it was;
// 8 write error; 11 read error; 12 no element or no result record; 33 the
// working file cannot be opened (for writing, where the function writes). A
// failure part way leaves the blocks before it rewritten, and the file's
// header, sizes and other chunks as they were.
#pragma pack(push, 1)
// Gaps found in an element: `entries` is the handle of a moveable block of
// `count` i32 values, -t where a gap starts and +t where it ends (t in ms
// inside the sound), or 0 when the list is empty. The caller frees it.
struct TrvGapList {
    std::uint32_t count;
    std::uint32_t entries;
};
#pragma pack(pop)
static_assert(sizeof(TrvGapList) == 8);
static_assert(offsetof(TrvGapList, entries) == 4);

TRVMIX_API std::int32_t trvSilenceOnWaveElem(const TrvElemRecord* element);
// Samples are multiplied by 10^(dB / 20) and clamped to 16 bits; 0 dB leaves
// the file as it is.
TRVMIX_API std::int32_t trvGainOnWaveElem(const TrvElemRecord* element, std::int32_t decibels);
// Mode 0 scales the louder channel's peak, any other mode the RMS level of
// both channels, to the level in dB below full scale (0 = full scale),
// clamping to 16 bits. A silent range stays as it is.
TRVMIX_API std::int32_t trvNormalizeOnWaveElem(const TrvElemRecord* element, std::int32_t mode,
                                               std::int32_t decibels);
TRVMIX_API std::int32_t trvReverseOnWaveElem(const TrvElemRecord* element);
// The track's effect chain before the fader, then the outside processor's
// stage before the fader; a track above 255 leaves the file as it is.
TRVMIX_API std::int32_t trvFxOnWaveElem(const TrvElemRecord* element, std::uint32_t track);
// A clip is the handle of a moveable block: a u32 byte count, then that many
// bytes of 16-bit stereo frames. The caller owns it and frees it. Copy and
// cut set it to 0 when they fail, except that a cut whose silencing failed
// part way still hands over the clip of the range as it was.
TRVMIX_API std::int32_t trvCopyOnWaveElem(const TrvElemRecord* element, std::uint32_t* clip);
TRVMIX_API std::int32_t trvCutOnWaveElem(const TrvElemRecord* element, std::uint32_t* clip);
// Paste overwrites, merge adds with 16-bit saturation, from the start of the
// range for as long as both the range and the clip last. A clip handle of 0
// does nothing (0); a handle that is not a clip is refused with 2.
TRVMIX_API std::int32_t trvPasteOnWaveElem(const TrvElemRecord* element, std::uint32_t clip);
TRVMIX_API std::int32_t trvMergeOnWaveElem(const TrvElemRecord* element, std::uint32_t clip);
// The nearest frame of the element's sound whose two work samples are 0,
// strictly before (direction 0) or after (otherwise) the place given as a
// position in the sound (ms) plus extra sample frames. The place found comes
// back the same way, the position in whole 10 ms: backwards the place just
// after the zero frame, forwards the zero frame itself, so that a repeated
// search moves on. Nothing found gives 0 and 0.
TRVMIX_API std::int32_t trvFindZeroCrossOnWaveElem(const TrvElemRecord* element, std::uint32_t* position,
                                                   std::uint32_t* extra_samples, std::int32_t direction);
// The element's stretch of the sound is scanned in steps of `window_blocks`
// x 10 ms; a step is quiet when no work sample in it exceeds `threshold` in
// size, and the list starts as loud. Flags: bit 0 opens a progress window with the given
// total and a Cancel button, bit 2 closes the progress window at the end.
// Every window counts one progress step; Cancel gives 26 and an empty list.
// The sound may be at any rate; a file that cannot be opened gives 11.
TRVMIX_API std::int32_t trvFindGapsInElement(TrvGapList* gaps, const TrvElemRecord* element, std::int16_t threshold,
                                             std::uint32_t window_blocks, std::uint32_t flags,
                                             std::uint32_t progress_total);

// Mix backup. Mode 0: the destination (source) is an open file handle; 1: an
// open buffered RIFF file handle; 2: a path (const char*) to create (open).
TRVMIX_API std::int32_t trvSaveBackup(std::uintptr_t destination, std::int32_t mode);
TRVMIX_API std::int32_t trvDecompileBackup(std::uintptr_t source, std::int32_t mode, const char* target_folder);

// Built-in equaliser of tracks 0..127: three bands of centre frequency (Hz),
// gain (dB, -15..15, 0 = band off) and width (index 0..7 into 1.0 .. 0.3).
// Parameter kinds: 0 frequency, 1 width, 2 gain. Stored values are kept
// inside their ranges. Texts need at least 16 bytes. Functions with a
// result return 1 on success and 0 for a track, band or kind out of range.
#pragma pack(push, 1)
struct TrvEqBand {
    std::uint16_t frequency;
    std::int16_t gain;
    std::uint16_t width;
};
struct TrvEqSet {
    TrvEqBand band[3];
};
#pragma pack(pop)
static_assert(sizeof(TrvEqSet) == 18);

TRVMIX_API std::int32_t trvEq_SetParamSet(std::uint32_t track, const TrvEqSet* set);
TRVMIX_API std::int32_t trvEq_GetParamSet(std::uint32_t track, TrvEqSet* set);
TRVMIX_API std::int32_t trvEq_SetParam(std::uint32_t track, std::uint32_t band, std::uint32_t kind, std::int32_t value);
TRVMIX_API std::int32_t trvEq_GetParam(std::uint32_t track, std::uint32_t band, std::uint32_t kind);  // the value
// maximum << 16 | minimum (16 bits), 0 for an unknown kind.
TRVMIX_API std::uint32_t trvEq_GetParamRange(std::uint32_t track, std::uint32_t band, std::uint32_t kind);
TRVMIX_API std::int32_t trvEq_GetParamText(std::uint32_t track, std::uint32_t band, std::uint32_t kind, char* text);
TRVMIX_API std::int32_t trvEq_GetParamTextDirect(std::uint32_t track, std::uint32_t band, std::uint32_t kind,
                                                 std::int32_t value, std::int32_t long_form, char* text);
TRVMIX_API void trvEq_InitSet(TrvEqSet* set);
TRVMIX_API void trvEq_SetBypass(std::uint32_t track, std::uint32_t flag);
TRVMIX_API std::uint32_t trvEq_GetBypass(std::uint32_t track);

// Auxiliary buses (up to 8) and the sends of tracks 0..255. Send fields:
// 0 level, 1 pan (0..128), 2 mode (0 before the fader, 1 after it, 2 with
// the element's volume). trvSetAuxInfo returns 0: the buses' buffers come
// with each play or render, which fails with 4 without memory for them.
// trvGetAuxAllPars returns 0 for a bus not below the count.
TRVMIX_API std::int32_t trvSetAuxInfo(std::uint32_t enable, std::uint16_t base_track, std::uint16_t count);
TRVMIX_API void trvSetAuxPar(std::uint32_t track, std::uint32_t bus, std::uint32_t field, std::uint8_t value);
TRVMIX_API std::int32_t trvGetAuxPar(std::uint32_t track, std::uint32_t bus, std::uint32_t field);
TRVMIX_API void trvSetAuxAllPars(std::uint32_t track, std::uint32_t bus, const std::uint8_t* values);  // 3 bytes
TRVMIX_API std::int32_t trvGetAuxAllPars(std::uint32_t track, std::uint32_t bus, std::uint8_t* values);
TRVMIX_API void trvSetAuxPort(std::uint32_t bus, std::uint8_t port);
TRVMIX_API std::uint32_t trvGetAuxPort(std::uint32_t bus);
// Sets the bus volume and recomputes the send gains of tracks 0..track_count-1.
TRVMIX_API void trvSetAuxVol(std::uint32_t bus, std::uint8_t volume, std::uint32_t track_count);
TRVMIX_API std::uint32_t trvGetAuxVol(std::uint32_t bus);
TRVMIX_API void trvSetAuxSolo(std::uint16_t bus);  // 65535: no solo
TRVMIX_API std::uint16_t trvGetAuxSolo(void);

// The optional outside track-processor library: loads, binds and starts it
// (its 28 entries by the names "trvax_1".."trvax_28"); returns its entry
// table, or null when it is missing, incomplete or refuses to start.
TRVMIX_API void* const* trv_ax_Start(std::int32_t argument);
TRVMIX_API void trv_ax_Exit(void);

// Video. The video bridge library (trvavi32) reads and writes video files;
// without it every function here returns 37. Stream names are at most 63
// characters and zero-terminated.
inline constexpr std::size_t trv_avi_stream_name_size = 64;
typedef char TrvAviStreamName[trv_avi_stream_name_size];
// Progress of a video operation: event 0 opens the progress window (value 0
// while saving a video file, 1 while converting audio), 1 closes it, 2 sets
// the percentage done (position) and returns 0 once the user cancelled.
typedef std::int32_t (*TrvAviProgressProc)(std::int32_t event, std::int32_t value, std::int32_t position);
// Which streams to save: the names may be edited and each selection flag
// cleared; returns 0 to save nothing.
typedef std::int32_t (*TrvAviStreamChoiceProc)(std::int32_t count, TrvAviStreamName* names, std::int32_t* selection);
// Which audio stream to use: its index, or a negative value for none.
typedef std::int32_t (*TrvAviAudioChoiceProc)(std::int32_t count, const TrvAviStreamName* names);

#pragma pack(push, 1)
// A PCM format followed by the size of the format's extra bytes (0 for PCM).
struct TrvWaveFormatEx {
    TrvPcmFormat pcm;
    std::uint16_t extra_size;
};
#pragma pack(pop)
static_assert(sizeof(TrvWaveFormatEx) == 18);
static_assert(offsetof(TrvWaveFormatEx, extra_size) == 16);

// Results of the video bridge's operations, which the engine's functions
// turn into engine codes.
enum TrvAviResult : std::int32_t {
    trv_avi_ok = 0,                  // done, or cancelled by the user
    trv_avi_open_failed = 1,         // the (first) source cannot be read, or holds no usable stream
    trv_avi_second_open_failed = 2,  // the second source cannot be read or the 25 streams are exceeded
    trv_avi_save_failed = 3,         // the destination could not be written
    trv_avi_read_failed = 4,         // a source could not be read to its end (this bridge takes what it read)
    trv_avi_write_failed = 5,        // the WAV destination could not be written
    trv_avi_conversion_failed = 7,   // the decoder or resampler failed
    trv_avi_not_possible = 8,        // no decoder for the audio, a format it cannot write, or a
                                     // stream the destination's container cannot carry
};

// Nonzero when the video bridge is loaded.
TRVMIX_API std::int32_t trvIsTrvAvi(void);
TRVMIX_API std::int32_t trvAviProgress(std::int32_t event, std::int32_t value, std::int32_t position);
// Renders the whole mix and saves it with the chosen streams of the video
// file as a new audio stream "Movane Audio Mix" into the destination (AVI for
// ".avi", else the container the extension names). The dialog instance and
// template are accepted for compatibility; the UI bridge shows the choice.
TRVMIX_API std::int32_t trvSaveMixInAvi(const char* video, const char* destination, std::uint32_t instance,
                                        std::uint32_t dialog_template);
TRVMIX_API std::int32_t trvSaveMixInAviChoice(std::int32_t count, TrvAviStreamName* names, std::int32_t* selection);
// Extracts a chosen audio stream of a file to a 16-bit PCM WAV file at the
// work frequency. A format-dialog title is accepted and not used.
TRVMIX_API std::int32_t trvExtractAudioFromAvi(const char* source, const char* destination, std::uint32_t instance,
                                               std::uint32_t dialog_template, const char* format_title);
TRVMIX_API std::int32_t trvExtractAudioFromAviChoice(std::int32_t count, const TrvAviStreamName* names);
// The video streams of a video file, the audio of a sound file and a MIDI
// file (each may be null) in one new file.
TRVMIX_API std::int32_t trvFilesToAvi(const char* video, const char* wave, const char* midi,
                                      const char* destination);

// Slaved devices. External media follow mix playback: each has an offset
// (the mix position, in ms, at which its own time 0 lies) and an enable
// flag. Seek takes a mix position and moves the device to
// max(0, position - offset). Arguments the interface leaves open are u32,
// signed ones (steps, speeds) i32; flags are nonzero for on.
//
// The MIDI file, the disc, the video and the V-LAN recorder are media devices
// (platform/media.h); their functions return 0 or the media layer's code.
// Open closes a device already open. A device that is not open makes close,
// seek, play, stop, step and shuttle do nothing (0), and tempo, port,
// position, information and edits give 0x101; offsets, enable flags, the
// track and the edit points are kept by the engine at any time. A null
// destination gives 0x111. The MIDI file plays on the engine's MIDI-out
// port (trvSetPort kind 1) unless another is set; the disc plays on the
// default wave output. Tempos are beats per minute and scale the file's own
// tempos; the disc's tracks count from 1.
//
// The RS-422 deck goes through the outside deck-control library
// (libextpilot.so beside the program). Its functions return 0, 1 without
// the library, or 2 when no deck is open or answers, the deck refused the
// command, or trvEpGoto did not bring it to the time in 20 tries. Open mode
// 0 follows mix playback (the deck must answer), any other mode edits
// (post-roll 3000 ms). Times are ms of the deck's time code; getters report
// the values last set.
TRVMIX_API std::int32_t trvMidiFileOpen(const char* file);
TRVMIX_API std::int32_t trvMidiFileClose(void);
TRVMIX_API std::int32_t trvMidiFileSeek(std::uint32_t position);
TRVMIX_API std::int32_t trvMidiFilePlay(void);
TRVMIX_API std::int32_t trvMidiFileStop(void);
TRVMIX_API std::int32_t trvMidiFileSetOffset(std::uint32_t offset);
TRVMIX_API std::int32_t trvMidiFileEnable(std::uint32_t flag);
TRVMIX_API std::int32_t trvMidiFileGetTempo(std::uint32_t* tempo);
TRVMIX_API std::int32_t trvMidiFileSetTempo(std::uint32_t tempo);
TRVMIX_API std::int32_t trvMidiFileGetPort(std::uint32_t* port);
TRVMIX_API std::int32_t trvMidiFileSetPort(std::uint32_t port);

// Opened up to five times before it gives up.
TRVMIX_API std::int32_t trvCdOpen(void);
TRVMIX_API std::int32_t trvCdClose(void);
// To the selected track's start plus max(0, position - offset); a disc that
// was playing plays on from there.
TRVMIX_API std::int32_t trvCdSeek(std::uint32_t position);
TRVMIX_API std::int32_t trvCdPlay(void);
TRVMIX_API std::int32_t trvCdStop(void);
TRVMIX_API std::int32_t trvCdFileSetOffset(std::uint32_t offset);
TRVMIX_API std::int32_t trvCdFileEnable(std::uint32_t flag);
TRVMIX_API std::int32_t trvCdFileSetTrack(std::uint32_t track);

#pragma pack(push, 1)
// A window rectangle in pixels; right and bottom lie just outside it.
struct TrvRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
#pragma pack(pop)
static_assert(sizeof(TrvRect) == 16);
static_assert(offsetof(TrvRect, top) == 4 && offsetof(TrvRect, right) == 8 && offsetof(TrvRect, bottom) == 12);

// A video file (the media layer's "mpegvideo" device, else the device its
// extension names) shown through the UI bridge in a window of its own, a
// child of `parent` created with `style`, or in the window set. Positions
// are ms of the video; a device that cannot count in ms counts in frames
// and the engine converts with its frame period. The window, the rectangles
// and show give 0x101 while no video is open. The placement starts as the
// video's own size at 0, 0; the best rectangle is that size at the
// placement's origin. trvSaveMixInAvi refuses to write over the open video
// (8).
TRVMIX_API std::int32_t trvVideoFileOpen(const char* file, std::uint32_t parent, std::uint32_t style);
TRVMIX_API std::int32_t trvVideoFileClose(void);
TRVMIX_API std::int32_t trvVideoFileSeek(std::uint32_t position);
TRVMIX_API std::int32_t trvVideoFilePlay(void);
TRVMIX_API std::int32_t trvVideoFileStop(void);
// Nonzero shows the frames, 0 hides them (the video runs on).
TRVMIX_API std::int32_t trvVideoFileShow(std::uint32_t flag);
TRVMIX_API std::int32_t trvVideoFileGetWindow(std::uint32_t* window);
// 0 returns to the device's own window.
TRVMIX_API std::int32_t trvVideoFileSetWindow(std::uint32_t window);
TRVMIX_API std::int32_t trvVideoFileGetBestRectangle(TrvRect* rect);
TRVMIX_API std::int32_t trvVideoFileGetPlacement(TrvRect* rect);
// A rectangle whose right or bottom lies before its left or top gives 0x11A.
TRVMIX_API std::int32_t trvVideoFileSetPlacement(const TrvRect* rect);
TRVMIX_API std::int32_t trvVideoFileSetOffset(std::uint32_t offset);
TRVMIX_API std::int32_t trvVideoFileEnable(std::uint32_t flag);

#pragma pack(push, 1)
// The V-LAN recorder as trvVlanInfos reports it.
struct TrvVlanInfo {
    std::uint32_t position;  // tape ms
    std::uint32_t in_point;  // the edit points of trvVlanSetParams
    std::uint32_t out_point;
    std::uint32_t audio_in_point;
    std::uint32_t audio_out_point;
    std::uint32_t offset;
    std::uint16_t mode;  // 0 not ready, 1 stopped, 2 playing, 3 paused, 4 seeking, 5 recording
    std::uint16_t device_number;
    std::uint16_t last_notification;  // how the last seek ended: 0 none yet, 1 arrived, 2 superseded, 4 aborted
    std::uint8_t enabled;
    std::uint8_t playing;
    std::uint8_t ready;    // calibrated
    std::uint8_t editing;  // an edit is running
};
#pragma pack(pop)
static_assert(sizeof(TrvVlanInfo) == 34);
static_assert(offsetof(TrvVlanInfo, mode) == 24 && offsetof(TrvVlanInfo, last_notification) == 28 &&
              offsetof(TrvVlanInfo, editing) == 33);

// The recorder "VCR<device>", with the edit mode ("insert" or "assemble"),
// whether an edit records ("on" or "off") and the audio tracks an insert edit
// records (track numbers 1 to 4, e.g. "1 2"); null or empty texts keep
// "insert", "on" and "1 2". A recorder that asks for it is calibrated.
TRVMIX_API std::int32_t trvVlanOpen(std::uint32_t device, const char* edit_mode, const char* record,
                                    const char* audio_tracks);
TRVMIX_API std::int32_t trvVlanClose(void);
// Winds without waiting; the end shows in TrvVlanInfo::last_notification.
TRVMIX_API std::int32_t trvVlanSeek(std::uint32_t position);
TRVMIX_API std::int32_t trvVlanPlay(void);
TRVMIX_API std::int32_t trvVlanStop(void);
// Whole frames (25 a second), negative backwards.
TRVMIX_API std::int32_t trvVlanStep(std::int32_t frames);
// Thousandths of the play speed, negative backwards; 0 pauses.
TRVMIX_API std::int32_t trvVlanShuttle(std::int32_t speed);
// Tape times of the edit; an audio in point of 0 means the in point.
TRVMIX_API std::int32_t trvVlanSetParams(std::uint32_t in_point, std::uint32_t out_point,
                                         std::uint32_t audio_in_point, std::uint32_t audio_out_point);
// An edit: the recorder cues to the in point and runs to the out point,
// recording when `perform` is nonzero (a preview otherwise); review plays it
// back. It waits, running the yield procedure about every 10 ms: that sends
// the recorder's mode text to the application when it changes (0x40C,
// wParam 1, lParam the text), starts mix playback prepared beforehand
// (trvPlayMixRealTime with start now 0) once the recorder runs past the
// audio in point, and serves the caller's windows. trvVlanEditAbort, called
// meanwhile, stops playback and ends the edit with 0x180.
TRVMIX_API std::int32_t trvVlanEdit(std::int32_t perform);
TRVMIX_API std::int32_t trvVlanReview(void);
TRVMIX_API std::int32_t trvVlanEditAbort(void);
// Returns nonzero to give the edit up.
TRVMIX_API std::int32_t trvVlanEditYieldProc(std::uint32_t device, std::uint32_t data);
TRVMIX_API std::int32_t trvVlanPosition(std::uint32_t* position);
TRVMIX_API std::int32_t trvVlanInfos(TrvVlanInfo* info);
TRVMIX_API std::int32_t trvVlanSetOffset(std::uint32_t offset);
TRVMIX_API std::int32_t trvVlanEnable(std::uint32_t flag);

TRVMIX_API std::int32_t trvEpOpen(std::uint32_t port, std::uint32_t mode);
TRVMIX_API std::int32_t trvEpClose(void);
// 1 when the deck-control library is loaded.
TRVMIX_API std::int32_t trvEpIsExtPilot(void);
// Four bytes as the deck reports them; bit 2 of byte 1: a deck answers.
TRVMIX_API std::int32_t trvEpGetStatus(std::uint8_t* status);
TRVMIX_API std::int32_t trvEpGetTime(std::uint32_t* time);
// Steps the deck until it reports the time within half a frame.
TRVMIX_API std::int32_t trvEpGoto(std::uint32_t time);
TRVMIX_API std::int32_t trvEpPlay(void);
TRVMIX_API std::int32_t trvEpStop(void);
TRVMIX_API std::int32_t trvEpPause(void);
TRVMIX_API std::int32_t trvEpEject(void);
TRVMIX_API std::int32_t trvEpFastForward(void);
TRVMIX_API std::int32_t trvEpFastRewind(void);
TRVMIX_API std::int32_t trvEpJogForward(std::uint32_t frames);
TRVMIX_API std::int32_t trvEpJogReverse(std::uint32_t frames);
// Thousandths of the play speed, negative backwards.
TRVMIX_API std::int32_t trvEpShuttle(std::int32_t speed);
TRVMIX_API std::int32_t trvEpRecord(void);
TRVMIX_API std::int32_t trvEpRehearse(void);
TRVMIX_API std::int32_t trvEpPerform(void);
TRVMIX_API std::int32_t trvEpReview(void);
TRVMIX_API std::int32_t trvEpSetIn(std::uint32_t time);
TRVMIX_API std::int32_t trvEpGetIn(std::uint32_t* time);
TRVMIX_API std::int32_t trvEpSetOut(std::uint32_t time);
TRVMIX_API std::int32_t trvEpGetOut(std::uint32_t* time);
TRVMIX_API std::int32_t trvEpSetAudioIn(std::uint32_t time);
TRVMIX_API std::int32_t trvEpGetAudioIn(std::uint32_t* time);
TRVMIX_API std::int32_t trvEpSetAudioOut(std::uint32_t time);
TRVMIX_API std::int32_t trvEpGetAudioOut(std::uint32_t* time);
// The deck's own pre-roll.
TRVMIX_API std::int32_t trvEpSetPreRoll(std::uint32_t ms);
TRVMIX_API std::int32_t trvEpGetPreRoll(std::uint32_t* ms);
// How far before the mix position the deck is cued when playback starts
// (2000 ms after trvOpen).
TRVMIX_API std::int32_t trvEpSetPreRollPlay(std::uint32_t ms);
TRVMIX_API std::int32_t trvEpGetPreRollPlay(std::uint32_t* ms);
TRVMIX_API std::int32_t trvEpSetPostRoll(std::uint32_t ms);
TRVMIX_API std::int32_t trvEpGetPostRoll(std::uint32_t* ms);
TRVMIX_API std::int32_t trvEpSetSourceTimeCode(std::uint32_t source);
TRVMIX_API std::int32_t trvEpGetSourceTimeCode(std::uint32_t* source);
// Audio tracks from 1.
TRVMIX_API std::int32_t trvEpEnaAudTrack(std::uint32_t track, std::uint32_t flag);
// Clears the in, out, audio in and audio out times.
TRVMIX_API std::int32_t trvEpResetEditTimes(void);
TRVMIX_API std::int32_t trvEpSetSlaveRecordOffset(std::int32_t ms);
TRVMIX_API std::int32_t trvEpGetSlaveRecordOffset(std::int32_t* ms);
TRVMIX_API std::int32_t trvEpSetOffset(std::uint32_t offset);
