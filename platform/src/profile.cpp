/*
 * Reads and edits INI-style profile files kept as their lines, so an edit touches only the lines
 * it changes and keeps comments, spacing and unknown lines. Section and key names compare without
 * regard to ASCII case; only the first section of a name is read or extended, while erasing covers
 * every section of that name. The free functions load the file on each call, and writes go through
 * update, which loads, edits and saves under one process-wide lock. Profile paths sit in a
 * configuration folder chosen from environment variables.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>

#include "platform/file_system.h"

namespace platform::profile {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Profiles are small; anything larger is not one of ours and is neither
// parsed nor rewritten.
constexpr std::uintmax_t max_file_size = 16u << 20;

// Serializes load, edit and save among this process's threads.
std::mutex& update_mutex() {
    static std::mutex m;
    return m;
}

// '\r' is included so lines of a CR LF file trim cleanly.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Equal lengths are required too; 'Sound' and 'SOUND' match.
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// '[ Sound ] ; note' gives 'Sound'; text after the first ']' is ignored and '[]' gives an empty
// name.
std::optional<std::string_view> header_name(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

// Comment lines start with ';' or '#'. The key ends at the first '=', so 'a = b=c' gives key 'a'
// and value 'b=c'.
std::optional<Entry> entry_of(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[') return std::nullopt;
    auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    Entry entry{trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
    if (entry.key.empty()) return std::nullopt;
    return entry;
}

// Strips one matching pair of quotes, single or double; a value opened with one kind and closed
// with the other is kept whole.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A missing file or one that cannot be opened reads as no lines; only one too large, or whose size
// cannot be found, gives nullopt. getline drops each '\n' and keeps a '\r'.
std::optional<Lines> read_lines(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return Lines{};
    if (fs::file_size(file, ec) > max_file_size || ec) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return Lines{};
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    return lines;
}

// Line ranges: a section runs from its header to the next header.
std::size_t section_end(const Lines& lines, std::size_t header) {
    // Returns the next header's index, or lines.size() for the last section.
    std::size_t i = header + 1;
    while (i < lines.size() && !header_name(lines[i])) ++i;
    return i;
}

// `from` lets callers visit later sections of the same name.
std::optional<std::size_t> find_section(const Lines& lines, std::string_view section, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (auto name = header_name(lines[i]); name && same_name(*name, section)) return i;
    return std::nullopt;
}

// Searches only the section starting at `header`.
std::optional<std::size_t> find_key(const Lines& lines, std::size_t header, std::string_view key) {
    for (std::size_t i = header + 1, end = section_end(lines, header); i < end; ++i)
        if (auto entry = entry_of(lines[i]); entry && same_name(entry->key, key)) return i;
    return std::nullopt;
}

// Owns a descriptor; close gives it up and reports the result, after which the destructor does
// nothing.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, std::string_view text) {
    // Loops because write may take only part of the text.
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes the lines to a temporary file beside the target and puts it in the
// target's place (through a link, keeping the permissions); on any failure
// the temporary file goes and the target stays.
bool replace_file(const fs::path& file, const Lines& lines) {
    fs::path target = file_system::final_path(file);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string text;
    // Each line gets '\n'; a kept '\r' stays in its line, so CR LF files keep their ends.
    for (const auto& line : lines) text.append(line).push_back('\n');

    auto temp = file_system::make_temp_file_beside(target);
    if (!temp) return false;
    Descriptor fd(::open(temp->c_str(), O_WRONLY | O_CLOEXEC));
    bool written = fd.get() >= 0 && write_all(fd.get(), text);
    // close is checked too, since a write error can surface there; the temporary file replaces the
    // target only when every step succeeded.
    if (fd.close() && written && file_system::replace_file(*temp, target)) return true;
    file_system::delete_file(*temp);
    return false;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A name or value that would read back differently, or not at all, is refused.
bool storable(std::string_view section, std::string_view key, std::string_view value) {
    // The key is checked as it will be stored, trimmed: its first character must not make it a
    // comment or header, and an '=' would split it. A ']' in the section would end its header
    // early.
    std::string_view name = trim(key);
    return !name.empty() && std::string_view(";#[").find(name.front()) == std::string_view::npos &&
           name.find('=') == std::string_view::npos && section.find(']') == std::string_view::npos &&
           !has_line_break(section) && !has_line_break(key) && !has_line_break(value);
}

// New keys go before trailing blank lines: with 'a=1' and a blank line before the next header, the
// key lands between them.
std::size_t after_last_entry(const Lines& lines, std::size_t header) {
    std::size_t end = section_end(lines, header);
    while (end > header + 1 && trim(lines[end - 1]).empty()) --end;
    return end;
}

// Lines written here end like the file's first line, so a file kept with
// CR LF line ends stays that way.
std::string line_end_of(const Lines& lines) { return !lines.empty() && lines.front().ends_with('\r') ? "\r" : ""; }

void set_value(Lines& lines, std::string_view section, std::string_view key, std::string_view value) {
    std::string end = line_end_of(lines);
    // The value is stored as given; reading it back trims it and strips one pair of quotes.
    std::string line = std::string(key) + "=" + std::string(value) + end;
    auto header = find_section(lines, section);
    if (!header) {
        // A blank line, only a line end, separates the new section from a last line that is not
        // blank.
        if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back(end);
        lines.push_back("[" + std::string(section) + "]" + end);
        lines.push_back(std::move(line));
    } else if (auto existing = find_key(lines, *header, key)) {
        // The whole line is replaced, including any spacing around '='.
        lines[*existing] = std::move(line);
    } else {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after_last_entry(lines, *header)), std::move(line));
    }
}

bool erase_keys(Lines& lines, std::string_view section, std::string_view key) {
    bool changed = false;
    // Every section of that name loses the key; the next search starts past the current header,
    // which no erase moves.
    for (auto header = find_section(lines, section); header; header = find_section(lines, section, *header + 1)) {
        // Each search restarts at the header, since an erase shifts the later lines.
        while (auto line = find_key(lines, *header, key)) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*line));
            changed = true;
        }
    }
    return changed;
}

bool erase_sections(Lines& lines, std::string_view section) {
    bool changed = false;
    // Each erase removes a header and every line up to the next header, then the search restarts
    // from the top.
    while (auto header = find_section(lines, section)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*header),
                    lines.begin() + static_cast<std::ptrdiff_t>(section_end(lines, *header)));
        changed = true;
    }
    return changed;
}

// Reads an optional sign and the digits before the first other character, saturating at the int
// range: '42abc' is 42, '-' or 'x' is 0, '99999999999' gives INT_MAX, and '-2147483648' comes out
// exact because the magnitude may reach INT_MAX + 1.
int parse_leading_int(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    long long magnitude = 0;
    constexpr long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        magnitude = std::min(limit, magnitude * 10 + (c - '0'));
    }
    long long value = negative ? -magnitude : magnitude;
    return static_cast<int>(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

fs::path env_path(const char* name) {
    const char* value = std::getenv(name);
    // An unset or empty variable gives an empty path.
    return value && *value ? fs::path(value) : fs::path();
}

constexpr std::string_view app_folder = "movane";

// Applies an edit to the file and rewrites it only when the edit changed
// something.
template <class Edit>
bool update(const fs::path& file, Edit edit) {
    std::lock_guard lock(update_mutex());
    auto document = Document::load(file);
    // An oversized file, or one whose size cannot be found, is neither edited nor rewritten.
    if (!document) return false;
    // An edit that changed nothing succeeds without writing.
    return !edit(*document) || document->save(file);
}

// A file that cannot be loaded reads as empty, so reads return their defaults.
Document load_or_empty(const fs::path& file) { return Document::load(file).value_or(Document{}); }

}  // namespace

std::optional<Document> Document::load(const fs::path& file) {
    auto lines = read_lines(file);
    if (!lines) return std::nullopt;
    Document document;
    document.lines_ = std::move(*lines);
    return document;
}

std::optional<std::string> Document::value(std::string_view section, std::string_view key) const {
    auto header = find_section(lines_, section);
    if (!header) return std::nullopt;
    auto line = find_key(lines_, *header, key);
    if (!line) return std::nullopt;
    // entry_of succeeds here because find_key matched this line.
    return std::string(unquoted(entry_of(lines_[*line])->value));
}

std::string Document::read_string(std::string_view section, std::string_view key,
                                  std::string_view default_value) const {
    return value(section, key).value_or(std::string(default_value));
}

int Document::read_int(std::string_view section, std::string_view key, int default_value) const {
    auto text = value(section, key);
    // A present but non-numeric value gives 0, not the default.
    return text ? parse_leading_int(*text) : default_value;
}

std::vector<std::string> Document::keys(std::string_view section) const {
    std::vector<std::string> result;
    auto header = find_section(lines_, section);
    if (!header) return result;
    // Keys in line order from the first section of that name, duplicates kept.
    for (std::size_t i = *header + 1, end = section_end(lines_, *header); i < end; ++i)
        if (auto entry = entry_of(lines_[i])) result.emplace_back(entry->key);
    return result;
}

std::vector<std::string> Document::sections() const {
    std::vector<std::string> result;
    for (const auto& line : lines_) {
        auto name = header_name(line);
        // Names compare without case; the first spelling seen is kept.
        if (name && std::ranges::none_of(result, [&](const std::string& seen) { return same_name(seen, *name); }))
            result.emplace_back(*name);
    }
    return result;
}

bool Document::set(std::string_view section, std::string_view key, std::string_view value) {
    if (!storable(section, key, value)) return false;
    // Names are trimmed before storing; the value is stored untrimmed.
    set_value(lines_, trim(section), trim(key), value);
    return true;
}

bool Document::erase_key(std::string_view section, std::string_view key) { return erase_keys(lines_, section, key); }

bool Document::erase_section(std::string_view section) { return erase_sections(lines_, section); }

bool Document::save(const fs::path& file) const { return replace_file(file, lines_); }

std::string read_string(const fs::path& file, std::string_view section, std::string_view key,
                        std::string_view default_value) {
    return load_or_empty(file).read_string(section, key, default_value);
}

int read_int(const fs::path& file, std::string_view section, std::string_view key, int default_value) {
    return load_or_empty(file).read_int(section, key, default_value);
}

std::vector<std::string> keys(const fs::path& file, std::string_view section) {
    return load_or_empty(file).keys(section);
}

std::vector<std::string> sections(const fs::path& file) { return load_or_empty(file).sections(); }

bool write_string(const fs::path& file, std::string_view section, std::string_view key, std::string_view value) {
    // Checked before the lock and the load, so a refused value never touches the file.
    if (!storable(section, key, value)) return false;
    return update(file, [&](Document& document) { return document.set(section, key, value); });
}

bool delete_key(const fs::path& file, std::string_view section, std::string_view key) {
    return update(file, [&](Document& document) { return document.erase_key(section, key); });
}

bool delete_section(const fs::path& file, std::string_view section) {
    return update(file, [&](Document& document) { return document.erase_section(section); });
}

fs::path config_dir() {
    // MOVANE_CONFIG_DIR is used as it is, the others get the program's folder; with HOME unset as
    // well, the result is the relative '.config/movane'.
    if (auto dir = env_path("MOVANE_CONFIG_DIR"); !dir.empty()) return dir;
    if (auto dir = env_path("XDG_CONFIG_HOME"); !dir.empty()) return dir / app_folder;
    return env_path("HOME") / ".config" / app_folder;
}

fs::path win_ini() { return config_dir() / "WIN.INI"; }

fs::path registry_ini() { return config_dir() / "REGISTRY.INI"; }

std::optional<std::string> registry_read_string(std::string_view key_path, std::string_view value_name) {
    // The key path serves as the section name and the value name as the key.
    return load_or_empty(registry_ini()).value(key_path, value_name);
}

bool registry_write_string(std::string_view key_path, std::string_view value_name, std::string_view value) {
    return write_string(registry_ini(), key_path, value_name, value);
}

}  // namespace platform::profile
