#pragma once

// The program's lasting preferences, kept in the settings file MOVANAUD.INI:
// one member per key, filled and written by a table of rows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/mixer_layout.h"
#include "core/recent_files.h"
#include "core/remote_table.h"

namespace platform::profile {
class Document;
}

namespace core {

// Every member starts at its default: a missing key leaves it so.
struct Settings {
    std::int16_t midi_in = -1;
    std::int16_t midiout = -1;
    std::int16_t wave_in = -1;
    std::int16_t waveout = -1;
    std::int16_t grdzoom = 1;
    std::int16_t grdfact = 1;
    std::int16_t wavzoom = 1;
    std::int16_t wavfact = 1;
    std::uint32_t recform = 256;
    std::int16_t grdwave = 16;
    std::int16_t synchro = 0;
    std::uint32_t leftloc = 0;
    std::uint32_t righloc = 50000;
    std::string tmppath;
    std::string pnlpath;
    std::string edtpath;
    std::string wavpath;
    std::string mixpath;
    std::string exepath;
    std::string dirpath;
    std::string prjpath;
    std::string adppath;
    // Window placement: flags, show command, minimised x, y, maximised x, y,
    // normal left, top, right, bottom.
    std::array<std::int16_t, 10> mainpos{2, 3, -1, -1, -5, -5, 64, 128, 704, 481};
    std::int16_t spacebr = 0;
    std::int16_t scrollh = 0;
    std::int16_t scrollv = 0;
    std::int16_t undolev = 2;
    std::int16_t waveo_b = -1;
    std::int16_t waveo_c = -1;
    std::int16_t waveo_d = -1;
    std::int16_t clocktp = 0;
    std::int16_t _recbuf = 100;
    std::int16_t playbuf = 20;
    std::string addpath;
    std::int16_t autoaud = 0;
    std::string recpath;
    std::string rectemp;
    std::int16_t timfreq = 1;
    std::uint32_t locking = 1000;
    std::int16_t disform = 256;
    std::int16_t mtcform = 1;
    std::int16_t preview = 2;
    std::int16_t lstwind = 41;
    std::uint32_t wvcolor = 0x00808000;
    std::array<std::int16_t, 32> pscolor{};
    std::int16_t exepthn = 0;
    std::array<std::string, 8> exepth;
    std::int16_t _tempo_ = 120;
    std::int16_t _bpm___ = 4;
    std::int16_t _bpmdiv = 4;
    std::string midpath;
    std::string avipath;
    std::int16_t mocflag = 0;
    std::uint32_t dropout = 1000;
    std::string autpath;
    std::uint16_t workfrq = 44100;
    std::int16_t cuescro = 4;
    std::int16_t _height = 0;
    std::int16_t __width = 0;
    std::int16_t __escap = 0;
    std::int16_t _orient = 0;
    std::int16_t _weight = 400;
    std::int16_t ita_und = 0;
    std::int16_t stk_set = 0;
    std::int16_t out_clp = 0;
    std::int16_t qua_fam = 0;
    std::string facenam;
    std::array<std::int16_t, 10> upperwd{};
    std::int16_t so_bak0 = 0;
    std::int16_t so_bak1 = 0;
    std::int16_t so_sau0 = 0;
    std::int16_t so_sau1 = 0;
    std::int16_t so_stim = 5;
    std::uint32_t fbufsiz = 44144;
    // Refresh period of the counters and meters, ms (100 .. 1000).
    std::int16_t updfreq = 100;

    bool operator==(const Settings&) const = default;
};

// How a row is stored: one 16-bit number under its key; n 16-bit words under
// the keys key0 .. key(n-1) (a 32-bit value as two words, low word first);
// or a text of at most size - 1 bytes.
enum class RowKind { integer, words, text };

using SettingsMember = std::variant<std::int16_t Settings::*, std::uint16_t Settings::*, std::uint32_t Settings::*,
                                    std::array<std::int16_t, 10> Settings::*, std::array<std::int16_t, 32> Settings::*,
                                    std::string Settings::*, std::array<std::string, 8> Settings::*>;

// One row of the settings table. Its default is the member's value in a
// default-constructed Settings.
struct SettingsRow {
    std::string_view section;
    std::string_view key;
    RowKind kind;
    std::size_t size;  // integer: 1; words: the number of words; text: the buffer size with its terminator
    SettingsMember member;
    std::size_t element = 0;  // which text of an array of texts (exepth0 .. exepth7)
};

// The rows by number, in the order they are read and written.
std::span<const SettingsRow> settings_table();

struct DeviceCounts {
    int midi_in = 0;
    int midi_out = 0;
    int wave_in = 0;
    int wave_out = 0;
};

// Reads every row in table order, then drops the ports the devices cannot
// serve: a port not below its device count becomes -1, and without a first
// wave-out port the other three wave-out ports go as well. A missing or
// unreadable file gives the defaults.
Settings read_settings(const std::filesystem::path& ini, const DeviceCounts& counts);
void read_settings_rows(const platform::profile::Document& document, Settings& settings);
void check_ports(Settings& settings, const DeviceCounts& counts);

// Everything the file holds, read with one reading of the file; recent files
// that no longer open are left out.
struct StoredSettings {
    Settings settings;
    MixerLayout mixer;
    RemoteTable remote;
    RecentFiles recent;
};
StoredSettings read_stored_settings(const std::filesystem::path& ini, const DeviceCounts& counts);

// The rows each option dialog writes on OK.
extern const std::array<int, 9> rows_ports;
extern const std::array<int, 2> rows_locking;
extern const std::array<int, 1> rows_clock_out;
extern const std::array<int, 13> rows_directories;
extern const std::array<int, 4> rows_format;
extern const std::array<int, 1> rows_time_code;
extern const std::array<int, 1> rows_internal_clock;
extern const std::array<int, 1> rows_update_frequency;
extern const std::array<int, 5> rows_file_backups;

// Each call rewrites the file once, keeping every line it does not change;
// false, with the previous file intact, when it cannot be written. Row
// numbers outside the table are ignored. A text the file could not keep (one
// with a line break) is left out and makes the result false; the other rows
// are still written.
bool write_settings_rows(const std::filesystem::path& ini, const Settings& settings, std::span<const int> rows);
bool write_settings_rows(platform::profile::Document& document, const Settings& settings, std::span<const int> rows);

// What write_settings writes; the bits add up (all = everything).
enum WriteMask : unsigned {
    write_table = 1,
    write_mixer = 2,
    write_remote = 4,
    write_recent = 8,
    write_all = 15,
};
// The mixer and remote sections are written only when given.
bool write_settings(const std::filesystem::path& ini, const Settings& settings, unsigned mask, const MixerLayout* mixer,
                    const RemoteTable* remote, const RecentFiles& recent);

// MOVANAUD.INI in the program's folder when that folder can be written,
// else in the user's configuration folder.
std::filesystem::path settings_file_path(const std::filesystem::path& program_dir);
// The default project beside the program.
std::filesystem::path default_project_path(const std::filesystem::path& program_dir);

}  // namespace core
