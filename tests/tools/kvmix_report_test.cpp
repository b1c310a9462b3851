// What kvmix says: the JSON listings for scripts, -q and -v.

#include <cmath>
#include <map>
#include <regex>
#include <variant>

#include "kvmix_fixture.h"

namespace kvmix_test {
namespace {

// A JSON value, read strictly: anything that is not JSON fails the read.
struct Json {
    using Object = std::map<std::string, Json>;
    using Array = std::vector<Json>;
    // The alternative held gives the JSON kind. Every accessor below goes through std::get or at,
    // so the wrong kind, a missing key or an index past the end throws and fails the test instead
    // of reading a default.
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value;

    const Json& operator[](const std::string& key) const { return std::get<Object>(value).at(key); }
    const Json& operator[](std::size_t index) const { return std::get<Array>(value).at(index); }
    std::size_t size() const { return std::get<Array>(value).size(); }
    const std::string& text() const { return std::get<std::string>(value); }
    double number() const { return std::get<double>(value); }
    bool flag() const { return std::get<bool>(value); }
    bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
};

class JsonReader {
public:
    // The one value the text holds (white space around it allowed).
    static std::optional<Json> read(std::string_view text) {
        // Parses one value, then requires that only white space follows. "1 2" or "{} x" gives
        // nullopt because at_ stops short of the end.
        JsonReader reader(text);
        auto value = reader.value();
        reader.skip_space();
        if (!value || reader.at_ != text.size()) return std::nullopt;
        return value;
    }

private:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Only the four JSON white-space characters are skipped.
    void skip_space() {
        while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) ++at_;
    }
    // Skips white space first, so punctuation may have space around it. The character is consumed
    // only when it matches.
    bool take(char c) {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool take_word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // Chooses by the first character. Anything that is not an object, array, string or literal is
    // tried as a number, so a stray letter fails there.
    std::optional<Json> value() {
        skip_space();
        if (at_ >= text_.size()) return std::nullopt;
        const char c = text_[at_];
        if (c == '{') return object();
        if (c == '[') return array();
        if (c == '"') {
            auto s = string();
            return s ? std::optional<Json>(Json{*s}) : std::nullopt;
        }
        if (take_word("true")) return Json{true};
        if (take_word("false")) return Json{false};
        if (take_word("null")) return Json{nullptr};
        return number();
    }

    // The opening brace is known to be there. A duplicate key fails the read. A trailing comma
    // fails too: in {"a":1,} the loop's string() meets the closing brace instead of a quote.
    std::optional<Json> object() {
        take('{');
        Json::Object members;
        if (take('}')) return Json{members};
        do {
            skip_space();
            auto key = string();
            if (!key || !take(':')) return std::nullopt;
            auto member = value();
            if (!member || members.count(*key)) return std::nullopt;
            members.emplace(*key, *member);
        } while (take(','));
        return take('}') ? std::optional<Json>(Json{members}) : std::nullopt;
    }

    // As with objects, [1,] fails, because value() after the comma meets ] and number() refuses
    // it.
    std::optional<Json> array() {
        take('[');
        Json::Array items;
        if (take(']')) return Json{items};
        do {
            auto item = value();
            if (!item) return std::nullopt;
            items.push_back(*item);
        } while (take(','));
        return take(']') ? std::optional<Json>(Json{items}) : std::nullopt;
    }

    std::optional<Json> number() {
        // Accepts JSON's number form only: no leading +, no zero followed by more digits, and
        // digits on both sides of a point. For 01 the match is just 0, and the 1 left over fails
        // the caller.
        static const std::regex form(R"(^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
        std::match_results<std::string_view::const_iterator> m;
        if (!std::regex_search(text_.begin() + static_cast<std::ptrdiff_t>(at_), text_.end(), m, form))
            return std::nullopt;
        // stod reads exactly the matched text, e.g. -0.5e3 gives -500, and at_ moves past it.
        const double number = std::stod(m.str());
        at_ += static_cast<std::size_t>(m.length());
        return Json{number};
    }

    // Reads four hex digits in either case, e.g. 00E9 gives 233. Fewer than four characters left,
    // or any non-hex one, fails without moving at_.
    std::optional<unsigned> hex4() {
        if (at_ + 4 > text_.size()) return std::nullopt;
        unsigned code = 0;
        for (char c : text_.substr(at_, 4)) {
            const auto digit = std::string_view("0123456789abcdef").find(static_cast<char>(std::tolower(c)));
            if (digit == std::string_view::npos) return std::nullopt;
            code = code * 16 + static_cast<unsigned>(digit);
        }
        at_ += 4;
        return code;
    }

    // Encodes a code point in one to four bytes chosen by its range. 0xE9 gives 0xC3 0xA9, and
    // 0xFFFD gives 0xEF 0xBF 0xBD, the bytes the listing test expects for a byte that is not
    // UTF-8.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Expects at_ on the opening quote. A raw byte below 0x20 fails, so a tab must arrive escaped.
    // Other bytes, UTF-8 or not, are copied as they are.
    std::optional<std::string> string() {
        if (at_ >= text_.size() || text_[at_++] != '"') return std::nullopt;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return std::nullopt;
            const char e = text_[at_++];
            const auto simple = std::string_view("\"\\/bfnrt").find(e);
            if (simple != std::string_view::npos) {
                // The escape's position in the first list picks the character at the same position
                // in this one, so n gives a newline.
                out += "\"\\/\b\f\n\r\t"[simple];
                continue;
            }
            if (e != 'u') return std::nullopt;
            auto code = hex4();
            if (!code) return std::nullopt;
            if (*code >= 0xD800 && *code < 0xDC00) {
                if (!take_word("\\u")) return std::nullopt;
                auto low = hex4();
                if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
            }
            append_utf8(out, *code);
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// A sound whose name needs escaping in JSON, at 22050 Hz so that the engine
// plays a working copy of it, and a mix of it with a.wav.
class KvmixListing : public KvmixMix {
protected:
    // Written at 22050 Hz, the 200 ms of 44.1 kHz samples last 400 ms, the length and working-copy
    // rate the listing test expects. The mix puts a.wav on track 0 and the odd file on track 1.
    void SetUp() override {
        KvmixMix::SetUp();
        // 200 ms of samples at 44.1 kHz, played at half the rate: 400 ms.
        const auto samples = kvmix::synth::to_pcm16(kvmix::synth::tone(440, 200), 0.25);
        ASSERT_TRUE(kvmix::write_wave(path(odd_name), 22050, 2, samples));
        Outcome run = kvmix({"new", "odd.KVM", "a.wav", odd_name});
        ASSERT_EQ(run.status, 0) << describe(run);
    }

    // Holds quotes, a backslash and a tab that JSON must escape, a raw control byte, and a byte
    // that is not UTF-8, so the JSON listing has to escape or replace each of them.
    const std::string odd_name = "say \"hi\"\\ \t caf\xc3\xa9 \x01 \xff.wav";
};

TEST_F(KvmixListing, InfoJsonReadsBackAsTheMix) {
    Outcome run = kvmix({"info", "odd.KVM", "--json"});
    ASSERT_EQ(run.status, 0) << describe(run);
    // The JSON listing comes with nothing at all on stderr.
    EXPECT_EQ(run.err, "");
    const auto json = JsonReader::read(run.out);
    ASSERT_TRUE(json) << run.out;
    const Json& mix = *json;
    EXPECT_EQ(mix["mix"].text(), "odd.KVM");
    EXPECT_EQ(mix["first_ms"].number(), 0);
    // 400 is the longer of the two sounds: a.wav lasts 300 ms and the odd file 400.
    EXPECT_EQ(mix["last_ms"].number(), 400);
    ASSERT_EQ(mix["sounds"].size(), 2u);
    EXPECT_EQ(mix["sounds"][0]["file"].text(), fs::canonical(path("a.wav")).string());
    // a.wav is played as it is and has no working copy. The odd file at 22050 Hz has one.
    EXPECT_TRUE(mix["sounds"][0]["working_copy"].is_null());
    const Json& odd = mix["sounds"][1];
    // The byte that is not UTF-8 stands as U+FFFD.
    std::string shown = fs::canonical(path(odd_name)).string();
    shown.replace(shown.find('\xff'), 1, "\xef\xbf\xbd");
    EXPECT_EQ(odd["file"].text(), shown);
    EXPECT_EQ(odd["rate"].number(), 44100);  // of the working copy the engine plays
    EXPECT_EQ(odd["length_ms"].number(), 400);
    EXPECT_FALSE(odd["working_copy"].is_null());
    ASSERT_EQ(mix["elements"].size(), 2u);
    const Json& second = mix["elements"][1];
    EXPECT_EQ(second["track"].number(), 1);
    EXPECT_EQ(second["sound"].number(), 1);
    EXPECT_EQ(second["start_ms"].number(), 0);
    EXPECT_EQ(second["end_ms"].number(), 400);
    EXPECT_FALSE(second["locked"].flag());
}

TEST_F(KvmixListing, InfoVerboseShowsTheWorkingCopy) {
    // The plain run shows that the working copy is left out without -v. With -v it appears as an
    // indented line, and the mix's summary goes to stderr.
    Outcome plain = kvmix({"info", "odd.KVM"});
    Outcome verbose = kvmix({"info", "odd.KVM", "-v"});
    ASSERT_EQ(verbose.status, 0) << describe(verbose);
    EXPECT_EQ(plain.out.find("working copy:"), std::string::npos) << plain.out;
    EXPECT_NE(verbose.out.find("       working copy: "), std::string::npos) << verbose.out;
    EXPECT_NE(verbose.err.find("kvmix: odd.KVM: 2 sounds, 2 elements, 0..400 ms\n"), std::string::npos)
        << verbose.err;
}

// The text listing's status is not checked; it only has to contain each JSON name. Each list has
// at least two devices, ids equal to their place in the list, and exactly one default.
TEST_F(KvmixTest, DevicesJsonListsWhatTheTextLists) {
    Outcome text = kvmix({"devices"});
    Outcome run = kvmix({"devices", "--json"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto json = JsonReader::read(run.out);
    ASSERT_TRUE(json) << run.out;
    for (const char* list : {"wave_out", "wave_in"}) {
        SCOPED_TRACE(list);
        const Json& devices = (*json)[list];
        ASSERT_GE(devices.size(), 2u);
        int defaults = 0;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            EXPECT_EQ(devices[i]["id"].number(), static_cast<double>(i));
            EXPECT_NE(text.out.find(devices[i]["name"].text()), std::string::npos) << devices[i]["name"].text();
            EXPECT_GE(devices[i]["channels"].number(), 1);
            defaults += devices[i]["default"].flag() ? 1 : 0;
        }
        EXPECT_EQ(defaults, 1);
    }
}

// -q leaves only errors: the render is written and nothing said; an error
// is still reported. -q counts before the command and among its options.
TEST_F(KvmixMix, QuietSaysNothingButErrors) {
    // Four places for the flag: before the command, as --quiet among the options, right after the
    // command name, and at the very end. A gain of 24 clips, so even a render that would report
    // clipping stays silent. SCOPED_TRACE labels each case by its second word.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-q", "render", "mix.KVM", "-o", "q.flac", "--gain", "24"},
          {"render", "mix.KVM", "--quiet", "-o", "q.flac", "--gain", "24"},
          {"new", "-q", "q.KVM", "a.wav"},
          {"demo", "song", "-q"}}) {
        SCOPED_TRACE(arguments[1]);
        Outcome run = kvmix(arguments);
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    // The first two cases both write q.flac, so its existence only shows that a quiet render was
    // written.
    EXPECT_TRUE(fs::exists(path("q.flac")));
    // -q keeps errors: the missing mix is still reported on stderr with status 1.
    Outcome failed = kvmix({"-q", "render", "none.KVM", "-o", "out.wav"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("kvmix: none.KVM: Disk read error..."), std::string::npos) << failed.err;
    // -q with -v is a command-line error, with this one line as all of stderr.
    Outcome both = kvmix({"-q", "render", "mix.KVM", "-o", "out.wav", "-v"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "kvmix render: -q and -v together\n");
}

// -v tells what was loaded, which effects went where and where the render
// went, besides the usual report.
TEST_F(KvmixMix, VerboseTellsMore) {
    // --effect-tracks 2 puts Vibrato on tracks 0 and 1, given in the verbose line as "tracks 0 to
    // 1". The summary on stdout names Ogg Vorbis for the .ogg output.
    Outcome run = kvmix({"-v", "render", "mix.KVM", "-o", "v.ogg", "--effect", "Vibrato", "--effect-tracks", "2"});
    ASSERT_EQ(run.status, 0) << describe(run);
    for (const std::string line : {"kvmix: mix.KVM: 2 sounds, 2 elements, 0..500 ms\n",
                                   "kvmix: tracks 0 to 1: Vibrato before the fader\n",
                                   "kvmix: rendering into the temporary file ", "\npeak "}) {
        EXPECT_NE(run.err.find(line), std::string::npos) << line << describe(run);
    }
    EXPECT_NE(run.out.find("v.ogg: mix.KVM, 44100 Hz, Ogg Vorbis stereo\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kvmix_test
