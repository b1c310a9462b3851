/*
 * Maps each stored setting to a row giving its profile section, key, kind, size and Settings
 * member, and reads or writes a row by visiting the member pointer it holds. Numbers are stored as
 * 16-bit words. A 32-bit value is split into two keys with suffixes 0 and 1, and an array of words
 * gets one key per element. Rows are named by their index in the table; the rows_* groups and
 * write_settings_rows depend on this. Reading starts from a default Settings and keeps whatever
 * the file lacks, then turns off ports beyond the device counts. The full read also loads the
 * mixer layout, remote table and recent lists from the same document.
 */
#include "core/settings.h"

#include <unistd.h>

#include <numeric>

#include "platform/profile.h"

namespace core {
namespace {

namespace profile = platform::profile;

constexpr std::string_view options = "OPTIONS";
constexpr std::string_view paths = "PATHS";
constexpr std::string_view windows = "WINDOWS";
constexpr std::string_view font = "FONT";
// Text is cut to size - 1 bytes when read, so 256 keeps at most 255 bytes.
constexpr std::size_t path_size = 256;

using S = Settings;

// A single 16-bit word stored under the key itself; the signed and unsigned overloads differ only
// in the member type.
constexpr SettingsRow number(std::string_view section, std::string_view key, std::int16_t S::*member) {
    return {section, key, RowKind::integer, 1, member};
}
constexpr SettingsRow number(std::string_view section, std::string_view key, std::uint16_t S::*member) {
    return {section, key, RowKind::integer, 1, member};
}
// 32-bit values are always in OPTIONS, as two words: for example "leftloc0" holds the low half and
// "leftloc1" the high half.
constexpr SettingsRow pair(std::string_view key, std::uint32_t S::*member) {
    return {options, key, RowKind::words, 2, member};
}
template <std::size_t N>
constexpr SettingsRow words(std::string_view section, std::string_view key, std::array<std::int16_t, N> S::*member) {
    return {section, key, RowKind::words, N, member};
}
constexpr SettingsRow text(std::string_view section, std::string_view key, std::string S::*member,
                           std::size_t size = path_size) {
    return {section, key, RowKind::text, size, member};
}
// One of the eight program paths in exepth. The element picks the slot, and each slot has its own
// key.
constexpr SettingsRow program(std::string_view key, std::size_t element) {
    return {paths, key, RowKind::text, path_size, &S::exepth, element};
}

// A row's position is its number: the rows_* arrays below and callers of write_settings_rows refer
// to rows by these indexes. Inserting or reordering rows would change which setting those numbers
// write.
constexpr std::array<SettingsRow, 82> table{{
    number(options, "midi_in", &S::midi_in),  // 0
    number(options, "midiout", &S::midiout),  // 1
    number(options, "wave_in", &S::wave_in),  // 2
    number(options, "waveout", &S::waveout),  // 3
    number(options, "grdzoom", &S::grdzoom),  // 4
    number(options, "grdfact", &S::grdfact),  // 5
    number(options, "wavzoom", &S::wavzoom),  // 6
    number(options, "wavfact", &S::wavfact),  // 7
    pair("recform", &S::recform),             // 8
    number(options, "grdwave", &S::grdwave),  // 9
    number(options, "synchro", &S::synchro),  // 10
    pair("leftloc", &S::leftloc),             // 11
    pair("righloc", &S::righloc),             // 12
    text(paths, "tmppath", &S::tmppath),      // 13
    text(paths, "pnlpath", &S::pnlpath),      // 14
    text(paths, "edtpath", &S::edtpath),      // 15
    text(paths, "wavpath", &S::wavpath),      // 16
    text(paths, "mixpath", &S::mixpath),      // 17
    text(paths, "exepath", &S::exepath),      // 18
    text(paths, "dirpath", &S::dirpath),      // 19
    text(paths, "prjpath", &S::prjpath),      // 20
    text(paths, "adppath", &S::adppath),      // 21
    words(windows, "mainpos", &S::mainpos),   // 22
    number(options, "spacebr", &S::spacebr),  // 23
    number(options, "scrollh", &S::scrollh),  // 24
    number(options, "scrollv", &S::scrollv),  // 25
    number(options, "undolev", &S::undolev),  // 26
    number(options, "waveo_b", &S::waveo_b),  // 27
    number(options, "waveo_c", &S::waveo_c),  // 28
    number(options, "waveo_d", &S::waveo_d),  // 29
    number(options, "clocktp", &S::clocktp),  // 30
    number(options, "_recbuf", &S::_recbuf),  // 31
    number(options, "playbuf", &S::playbuf),  // 32
    text(paths, "addpath", &S::addpath),      // 33
    number(options, "autoaud", &S::autoaud),  // 34
    text(paths, "recpath", &S::recpath),      // 35
    text(paths, "rectemp", &S::rectemp),      // 36
    number(options, "timfreq", &S::timfreq),  // 37
    pair("locking", &S::locking),             // 38
    number(options, "disform", &S::disform),  // 39
    number(options, "mtcform", &S::mtcform),  // 40
    number(options, "preview", &S::preview),  // 41
    number(windows, "lstwind", &S::lstwind),  // 42
    pair("wvcolor", &S::wvcolor),             // 43
    words(options, "pscolor", &S::pscolor),   // 44
    number(paths, "exepthn", &S::exepthn),    // 45
    program("exepth0", 0),                    // 46
    program("exepth1", 1),                    // 47
    program("exepth2", 2),                    // 48
    program("exepth3", 3),                    // 49
    program("exepth4", 4),                    // 50
    program("exepth5", 5),                    // 51
    program("exepth6", 6),                    // 52
    program("exepth7", 7),                    // 53
    number(options, "_tempo_", &S::_tempo_),  // 54
    number(options, "_bpm___", &S::_bpm___),  // 55
    number(options, "_bpmdiv", &S::_bpmdiv),  // 56
    text(paths, "midpath", &S::midpath),      // 57
    text(paths, "avipath", &S::avipath),      // 58
    number(options, "mocflag", &S::mocflag),  // 59
    pair("dropout", &S::dropout),             // 60
    text(paths, "autpath", &S::autpath),      // 61
    number(options, "workfrq", &S::workfrq),  // 62
    number(options, "cuescro", &S::cuescro),  // 63
    number(font, "_height", &S::_height),     // 64
    number(font, "__width", &S::__width),     // 65
    number(font, "__escap", &S::__escap),     // 66
    number(font, "_orient", &S::_orient),     // 67
    number(font, "_weight", &S::_weight),     // 68
    number(font, "ita_und", &S::ita_und),     // 69
    number(font, "stk_set", &S::stk_set),     // 70
    number(font, "out_clp", &S::out_clp),     // 71
    number(font, "qua_fam", &S::qua_fam),     // 72
    text(font, "facenam", &S::facenam, 32),   // 73
    words(windows, "upperwd", &S::upperwd),   // 74
    number(options, "so_bak0", &S::so_bak0),  // 75
    number(options, "so_bak1", &S::so_bak1),  // 76
    number(options, "so_sau0", &S::so_sau0),  // 77
    number(options, "so_sau1", &S::so_sau1),  // 78
    number(options, "so_stim", &S::so_stim),  // 79
    pair("fbufsiz", &S::fbufsiz),             // 80
    number(options, "updfreq", &S::updfreq),  // 81
}};

// Profile numbers are stored in 16-bit words: a larger number keeps its low
// 16 bits, so a frequency stored as -21436 reads as 44100.
std::uint16_t word_of(int value) { return static_cast<std::uint16_t>(value); }

// Example: element 2 of "mainpos" uses the key "mainpos2".
std::string word_key(const SettingsRow& row, std::size_t i) { return std::string(row.key) + std::to_string(i); }

// Cut to the buffer, never inside a multi-byte character.
std::string limited(std::string text, std::size_t buffer_size) {
    // A text shorter than the buffer is kept whole; a longer one is cut to buffer_size - 1 bytes.
    if (text.size() < buffer_size) return text;
    std::size_t length = buffer_size - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    text.resize(length);
    return text;
}

// Reading and writing of one row, by the type of its member.
class RowReader {
public:
    RowReader(const profile::Document& document, const SettingsRow& row, Settings& settings)
        : document_(document), row_(row), settings_(settings) {}

    // The current value is the default, so a missing key keeps it. The word that is read back is
    // reinterpreted as signed.
    void operator()(std::int16_t S::*member) const {
        settings_.*member = static_cast<std::int16_t>(read_word(row_.key, word_of(settings_.*member)));
    }
    void operator()(std::uint16_t S::*member) const { settings_.*member = read_word(row_.key, settings_.*member); }
    // Each half is read with its current half as the default, so a file holding only the low key
    // keeps the high half. Example: 0x0001AC44 splits into low 44100 and high 1.
    void operator()(std::uint32_t S::*member) const {
        std::uint32_t value = settings_.*member;
        std::uint32_t low = read_word(word_key(row_, 0), word_of(static_cast<int>(value & 0xFFFF)));
        std::uint32_t high = read_word(word_key(row_, 1), word_of(static_cast<int>(value >> 16)));
        settings_.*member = low | high << 16;
    }
    template <std::size_t N>
    void operator()(std::array<std::int16_t, N> S::*member) const {
        auto& values = settings_.*member;
        for (std::size_t i = 0; i < N; ++i)
            values[i] = static_cast<std::int16_t>(read_word(word_key(row_, i), word_of(values[i])));
    }
    void operator()(std::string S::*member) const { read_text(settings_.*member); }
    // Each program row fills only its own slot of the array, chosen by row_.element.
    void operator()(std::array<std::string, 8> S::*member) const { read_text((settings_.*member)[row_.element]); }

private:
    // The default is passed as a signed 16-bit number and the result cut back to 16 bits. Example:
    // a default of 44100 goes in as -21436 and comes back out as 44100.
    std::uint16_t read_word(std::string_view key, std::uint16_t default_value) const {
        return word_of(document_.read_int(row_.section, key, static_cast<std::int16_t>(default_value)));
    }
    void read_text(std::string& target) const {
        // The current text is the default, and the result is cut to the row's size.
        target = limited(document_.read_string(row_.section, row_.key, target), row_.size);
    }

    const profile::Document& document_;
    const SettingsRow& row_;
    Settings& settings_;
};

// Writes one row; false when a value could not be stored.
class RowWriter {
public:
    RowWriter(profile::Document& document, const SettingsRow& row, const Settings& settings)
        : document_(document), row_(row), settings_(settings) {}

    // Written as signed decimal, which the reader's 16-bit cut turns back into the same value.
    bool operator()(std::int16_t S::*member) const { return set(row_.key, settings_.*member); }
    // The frequency is a 16-bit unsigned value; it is written as such.
    bool operator()(std::uint16_t S::*member) const { return set(row_.key, settings_.*member); }
    // Each half is cast to a signed word. Example: a low half of 44100 is written as -21436 and
    // reads back as 44100.
    bool operator()(std::uint32_t S::*member) const {
        std::uint32_t value = settings_.*member;
        // Both halves are written even when the first fails.
        const bool low = set(word_key(row_, 0), static_cast<std::int16_t>(value & 0xFFFF));
        const bool high = set(word_key(row_, 1), static_cast<std::int16_t>(value >> 16));
        return low && high;
    }
    template <std::size_t N>
    bool operator()(std::array<std::int16_t, N> S::*member) const {
        bool stored = true;
        // Using &= keeps going after a failure, so every element is still attempted.
        for (std::size_t i = 0; i < N; ++i) stored &= set(word_key(row_, i), (settings_.*member)[i]);
        return stored;
    }
    // Text is written whole; the size limit applies only when reading.
    bool operator()(std::string S::*member) const { return document_.set(row_.section, row_.key, settings_.*member); }
    bool operator()(std::array<std::string, 8> S::*member) const {
        return document_.set(row_.section, row_.key, (settings_.*member)[row_.element]);
    }

private:
    bool set(std::string_view key, int value) const { return document_.set(row_.section, key, std::to_string(value)); }

    profile::Document& document_;
    const SettingsRow& row_;
    const Settings& settings_;
};

profile::Document load_or_empty(const std::filesystem::path& ini) {
    // A file that cannot be loaded reads as an empty document, so every setting keeps its default.
    return profile::Document::load(ini).value_or(profile::Document{});
}

// Example: waveout 3 with 2 output devices becomes -1, meaning none.
void drop_port_beyond(std::int16_t& port, int device_count) {
    if (port < 0 || port >= device_count) port = -1;
}

bool writable_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // The folder must be a directory the process can write into; any error in the check counts as
    // not writable.
    return std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

// Groups of row indexes written together through write_settings_rows. Each number must match the
// row at that position in the table. Example: 32 is playbuf and 80 is fbufsiz.
const std::array<int, 9> rows_ports{0, 1, 32, 2, 3, 27, 28, 29, 80};
const std::array<int, 2> rows_locking{38, 60};
const std::array<int, 1> rows_clock_out{59};
// tmppath, recpath, rectemp, exepthn, the eight exepth slots, and autpath.
const std::array<int, 13> rows_directories{13, 35, 36, 45, 46, 47, 48, 49, 50, 51, 52, 53, 61};
// disform, _tempo_, _bpm___ and _bpmdiv.
const std::array<int, 4> rows_format{39, 54, 55, 56};
const std::array<int, 1> rows_time_code{40};
const std::array<int, 1> rows_internal_clock{37};
const std::array<int, 1> rows_update_frequency{81};
const std::array<int, 5> rows_file_backups{75, 76, 77, 78, 79};

std::span<const SettingsRow> settings_table() { return table; }

void read_settings_rows(const profile::Document& document, Settings& settings) {
    // Every row is read in table order; the visitor picks the read by the member's type.
    for (const SettingsRow& row : table) std::visit(RowReader(document, row, settings), row.member);
}

void check_ports(Settings& s, const DeviceCounts& counts) {
    drop_port_beyond(s.midi_in, counts.midi_in);
    drop_port_beyond(s.midiout, counts.midi_out);
    drop_port_beyond(s.wave_in, counts.wave_in);
    for (std::int16_t* port : {&s.waveout, &s.waveo_b, &s.waveo_c, &s.waveo_d})
        drop_port_beyond(*port, counts.wave_out);
    // With no main wave output, outputs b, c and d are turned off too, even when they are in
    // range.
    if (s.waveout == -1) s.waveo_b = s.waveo_c = s.waveo_d = -1;
}

Settings read_settings(const std::filesystem::path& ini, const DeviceCounts& counts) {
    Settings settings;
    read_settings_rows(load_or_empty(ini), settings);
    check_ports(settings, counts);
    return settings;
}

StoredSettings read_stored_settings(const std::filesystem::path& ini, const DeviceCounts& counts) {
    // A single document serves all four readers, so the file is loaded once.
    profile::Document document = load_or_empty(ini);
    StoredSettings stored;
    read_settings_rows(document, stored.settings);
    check_ports(stored.settings, counts);
    stored.mixer = read_mixer_layout(document);
    stored.remote = read_remote_table(document);
    stored.recent = RecentFiles::read(document);
    // Entries whose files have gone since they were saved are dropped on load.
    stored.recent.prune_missing();
    return stored;
}

bool write_settings_rows(profile::Document& document, const Settings& settings, std::span<const int> rows) {
    bool stored = true;
    for (int row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < table.size()) {
            const SettingsRow& entry = table[static_cast<std::size_t>(row)];
            // Using &= lets the later rows still be written after one fails.
            stored &= std::visit(RowWriter(document, entry, settings), entry.member);
        }
    return stored;
}

bool write_settings_rows(const std::filesystem::path& ini, const Settings& settings, std::span<const int> rows) {
    auto document = profile::Document::load(ini);
    // Unlike reading, a file that cannot be loaded is not replaced by an empty document: nothing
    // is written and the result is false.
    if (!document) return false;
    bool stored = write_settings_rows(*document, settings, rows);
    // The document is saved even when a row failed. The result is false if either the rows or the
    // save failed.
    return document->save(ini) && stored;
}

bool write_settings(const std::filesystem::path& ini, const Settings& settings, unsigned mask, const MixerLayout* mixer,
                    const RemoteTable* remote, const RecentFiles& recent) {
    auto document = profile::Document::load(ini);
    if (!document) return false;
    bool stored = true;
    if (mask & write_table) {
        // write_table writes every row, indexes 0 to 81 filled in by iota.
        std::array<int, table.size()> all;
        std::iota(all.begin(), all.end(), 0);
        stored = write_settings_rows(*document, settings, all);
    }
    // A mask bit with a null pointer skips that part without failing. The recent lists are passed
    // by reference, so they are written whenever their bit is set.
    if ((mask & write_mixer) && mixer) write_mixer_layout(*document, *mixer);
    if ((mask & write_remote) && remote) write_remote_table(*document, *remote);
    if (mask & write_recent) recent.write(*document);
    return document->save(ini) && stored;
}

std::filesystem::path settings_file_path(const std::filesystem::path& program_dir) {
    constexpr std::string_view name = "MOVANAUD.INI";
    // The file goes beside the program when that folder is writable, otherwise in the platform's
    // configuration folder.
    return writable_folder(program_dir) ? program_dir / name : profile::config_dir() / name;
}

// Unlike the settings file, this path is always beside the program, whether or not that folder is
// writable.
std::filesystem::path default_project_path(const std::filesystem::path& program_dir) { return program_dir / "DEF.TVP"; }

}  // namespace core
