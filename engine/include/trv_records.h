#pragma once

// Packed records that cross the engine's boundary as raw memory: the sound
// record behind a sound handle, the element record, the open record and the
// small settings records. Sizes and offsets are fixed.

#include <cstddef>
#include <cstdint>

extern "C" {

#pragma pack(push, 1)

struct TrvPcmFormat {
    std::uint16_t format_tag;
    std::uint16_t channels;
    std::uint32_t samples_per_second;
    std::uint32_t average_bytes_per_second;
    std::uint16_t block_align;
    std::uint16_t bits_per_sample;
};

struct TrvSoundRecord {
    char working_path[256];           // the file samples are read from
    std::uint16_t source_atom;        // source path of a converted working copy, else 0
    TrvPcmFormat format;              // of the working file
    std::uint16_t bytes_per_10ms;
    std::uint32_t data_length;        // working sample data in bytes
    std::uint32_t registered_length;  // sample data length found at registration
    std::uint32_t image_handle;       // the application's overview block, freed with the sound
    std::uint32_t dos_date_time;      // last write of the source: date low word, time high word
    std::uint16_t source_format_tag;  // of the source when a working copy was made, else 0
    std::uint8_t reserved[4];
};

inline constexpr std::uint16_t trv_flag_real_time = 0x0001;
inline constexpr std::uint16_t trv_flag_selected = 0x0002;
inline constexpr std::uint16_t trv_flag_locked = 0x0004;

struct TrvElemRecord {
    std::uint16_t sound_index;     // in a mix file: index into the file's sound list
    std::uint16_t track;
    std::uint32_t start;           // ms on the timeline
    std::uint32_t end;             // start + (end_in_sound - begin_in_sound)
    std::uint32_t begin_in_sound;  // ms
    std::uint32_t end_in_sound;
    std::uint32_t volume_time[2];  // second and third envelope points, inside the sound
    std::uint8_t volume_level[4];
    std::uint32_t pan_time[2];
    std::uint8_t pan_level[4];
    std::uint16_t flags;
    std::uint8_t reserved46;
    std::uint8_t stretch_mode;
    std::uint8_t user_data[10];
    std::int16_t fine_start;  // samples of the work format
    std::int16_t fine_end;
    std::uint16_t stretch_ratio;  // thousandths, 100..4000
    // Run-time part, not stored in mix files.
    std::uint32_t sound;  // sound handle
    std::uint32_t file;   // open sound file while playing
    std::uint8_t runtime72[4];
    std::uint16_t runtime76;
    std::uint32_t stretch_state;
    std::uint32_t runtime82;
    std::uint32_t real_end;  // start + (end - start) * ratio / 1000
    std::uint8_t runtime90[12];
};

struct TrvOpenRecord {
    std::uint32_t instance;            // module holding the progress dialog template
    std::uint32_t progress_template;   // low 16 bits
    std::uint32_t kept;
    std::uint32_t dialog_procedure;    // the application's dialog procedure (procedure handle)
    std::uint32_t control_procedure[3];  // passed on to the effects host
    char language;
};

struct TrvRecMute {
    std::uint32_t enable;
    std::uint32_t begin;  // ms
    std::uint32_t end;    // ms
    std::uint32_t track_mask[8];
};

struct TrvArrangeSegment {
    std::uint32_t start;            // ms
    std::uint32_t length;           // output bytes
    std::uint32_t leading_silence;  // output bytes
};

// A device position in the form the caller asks for (type 1 ms, 2 samples,
// 4 bytes, 8 SMPTE); the answer comes back in the same record, its type
// changed when the device cannot give the form asked for.
struct TrvTimeRecord {
    std::uint32_t type;
    union {
        std::uint32_t ms;
        std::uint32_t samples;
        std::uint32_t bytes;
        struct {
            std::uint8_t hour, minute, second, frame, fps, spare, pad[2];
        } smpte;
    } u;
};

// Meters of one play buffer, filled by the mixing kernel. Tracks appear in
// the order they first sounded in the buffer.
struct TrvBufferLevels {
    std::uint16_t port;
    std::uint16_t peak_left;
    std::uint16_t peak_right;
    std::uint16_t bus_peak[8];  // larger of left and right of each auxiliary bus
    std::uint16_t track_peak[128];  // larger of left and right of each listed track
    std::uint8_t track_number[128];
    std::uint16_t track_count;
    std::uint16_t bus_peaks[8][2];  // left, right
    std::uint16_t group_peaks[8][2];
    std::uint16_t track_peaks[128][2];
};

// A port's current meters as the application reads them.
struct TrvCurLevels {
    std::uint16_t peak;  // larger of the port's left and right peak
    std::uint16_t bus_peak[8];
    std::uint16_t track_peak[128];
    std::uint8_t track_number[128];
    std::uint16_t track_count;
    std::uint16_t peak_left;
    std::uint16_t peak_right;
    std::uint16_t bus_peaks[8][2];
    std::uint16_t group_peaks[8][2];
    std::uint16_t track_peaks[128][2];
};

#pragma pack(pop)

static_assert(sizeof(TrvPcmFormat) == 16);
static_assert(sizeof(TrvSoundRecord) == 298);
static_assert(offsetof(TrvSoundRecord, source_atom) == 256);
static_assert(offsetof(TrvSoundRecord, format) == 258);
static_assert(offsetof(TrvSoundRecord, bytes_per_10ms) == 274);
static_assert(offsetof(TrvSoundRecord, data_length) == 276);
static_assert(offsetof(TrvSoundRecord, registered_length) == 280);
static_assert(offsetof(TrvSoundRecord, image_handle) == 284);
static_assert(offsetof(TrvSoundRecord, dos_date_time) == 288);
static_assert(offsetof(TrvSoundRecord, source_format_tag) == 292);
static_assert(offsetof(TrvSoundRecord, reserved) == 294);

static_assert(sizeof(TrvElemRecord) == 102);
static_assert(offsetof(TrvElemRecord, start) == 4);
static_assert(offsetof(TrvElemRecord, volume_time) == 20);
static_assert(offsetof(TrvElemRecord, volume_level) == 28);
static_assert(offsetof(TrvElemRecord, pan_time) == 32);
static_assert(offsetof(TrvElemRecord, pan_level) == 40);
static_assert(offsetof(TrvElemRecord, flags) == 44);
static_assert(offsetof(TrvElemRecord, stretch_mode) == 47);
static_assert(offsetof(TrvElemRecord, user_data) == 48);
static_assert(offsetof(TrvElemRecord, fine_start) == 58);
static_assert(offsetof(TrvElemRecord, stretch_ratio) == 62);
static_assert(offsetof(TrvElemRecord, sound) == 64);
static_assert(offsetof(TrvElemRecord, file) == 68);
static_assert(offsetof(TrvElemRecord, runtime76) == 76);
static_assert(offsetof(TrvElemRecord, stretch_state) == 78);
static_assert(offsetof(TrvElemRecord, runtime82) == 82);
static_assert(offsetof(TrvElemRecord, real_end) == 86);
static_assert(offsetof(TrvElemRecord, runtime90) == 90);

static_assert(sizeof(TrvOpenRecord) == 29);
static_assert(offsetof(TrvOpenRecord, language) == 28);
static_assert(sizeof(TrvRecMute) == 44);
static_assert(sizeof(TrvArrangeSegment) == 12);
static_assert(sizeof(TrvTimeRecord) == 12);
static_assert(sizeof(TrvBufferLevels) == 984);
static_assert(offsetof(TrvBufferLevels, track_number) == 278);
static_assert(offsetof(TrvBufferLevels, bus_peaks) == 408);
static_assert(sizeof(TrvCurLevels) == 984);
static_assert(offsetof(TrvCurLevels, peak_left) == 404);

}  // extern "C"
