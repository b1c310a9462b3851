/*
 * Lists the playback volume controls of every ALSA card and reads or sets them as 16-bit levels
 * per channel. Every operation opens a fresh mixer on "hw:N", loads its simple elements and closes
 * it when the unique_ptr goes. A Line keeps the card, element name and element index so that
 * with_element can find the same element again later. line_of_output maps an output name that ends
 * in "(hw:N,M)" to that card's PCM line, or else its Master line.
 */
#include "mixer_alsa.h"

#include <alsa/asoundlib.h>

#include <charconv>
#include <cstdlib>
#include <functional>
#include <memory>

namespace platform::devices::alsa {
namespace {

struct MixerClose {
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
using Mixer = std::unique_ptr<snd_mixer_t, MixerClose>;

// The loaded simple-element mixer of one card; empty when it cannot be opened.
Mixer open_mixer(int card) {
    snd_mixer_t* raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0) return nullptr;
    // Wrapping the mixer right after it opens makes every early return below close it.
    Mixer mixer(raw);
    const std::string device = "hw:" + std::to_string(card);
    if (snd_mixer_attach(raw, device.c_str()) < 0 || snd_mixer_selem_register(raw, nullptr, nullptr) < 0 ||
        snd_mixer_load(raw) < 0)
        return nullptr;
    return mixer;
}

std::string card_name(int card) {
    char* name = nullptr;
    // When the card has no readable name, "hw:N" stands in for it.
    if (snd_card_get_name(card, &name) < 0 || !name) return "hw:" + std::to_string(card);
    std::string copy(name);
    // snd_card_get_name hands over a malloc'd string, so the caller must free it.
    std::free(name);
    return copy;
}

void for_each_card(const std::function<void(int)>& visit) {
    // Starting from -1 makes snd_card_next yield the first card. It sets card to -1 after the last
    // one, which ends the loop.
    for (int card = -1; snd_card_next(&card) >= 0 && card >= 0;) visit(card);
}

bool is_volume_line(snd_mixer_elem_t* element) {
    // with_element applies the same test again, so an element that has become inactive since it
    // was listed is rejected.
    return snd_mixer_selem_is_active(element) && snd_mixer_selem_has_playback_volume(element);
}

void add_lines(int card, std::vector<Line>& out) {
    Mixer mixer = open_mixer(card);
    if (!mixer) return;
    const std::string prefix = card_name(card) + ": ";
    for (auto* e = snd_mixer_first_elem(mixer.get()); e; e = snd_mixer_elem_next(e)) {
        if (!is_volume_line(e)) continue;
        std::string element = snd_mixer_selem_get_name(e);
        // The element index tells apart elements that share a name on one card.
        out.push_back({prefix + element, card, element, snd_mixer_selem_get_index(e)});
    }
}

// The card of a name ending in "(hw:N,M)".
std::optional<int> card_in(std::string_view name) {
    // rfind takes the last "(hw:". For "Speakers (hw:1,0)", first points at "1", from_chars reads
    // 1 and stops on ',', giving card 1. "(hw:1)" has no comma, so it yields nothing.
    const std::size_t at = name.rfind("(hw:");
    if (at == std::string_view::npos) return std::nullopt;
    const char* first = name.data() + at + 4;
    int card = 0;
    auto [end, error] = std::from_chars(first, name.data() + name.size(), card);
    if (error != std::errc() || end == first || *end != ',') return std::nullopt;
    return card;
}

// Runs `use` on the line's element and range; error when the card or the
// element is gone.
Result with_element(const Line& line, const std::function<Result(snd_mixer_elem_t*, long, long)>& use) {
    Mixer mixer = open_mixer(line.card);
    if (!mixer) return Result::error;
    snd_mixer_selem_id_t* id = nullptr;
    // The id lives on this function's stack until it returns.
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, line.element.c_str());
    snd_mixer_selem_id_set_index(id, line.element_index);
    snd_mixer_elem_t* element = snd_mixer_find_selem(mixer.get(), id);
    long low = 0;
    long high = 0;
    if (!element || !is_volume_line(element) || snd_mixer_selem_get_playback_volume_range(element, &low, &high) < 0)
        return Result::error;
    return use(element, low, high);
}

long to_raw(std::uint16_t level, long low, long high) {
    // Maps 0..0xFFFF linearly onto low..high, rounding to nearest. With low 0 and high 100, level
    // 0x8000 gives (3276800 + 32767) / 65535 = 50, and 0xFFFF gives 100.
    return low + static_cast<long>((static_cast<long long>(level) * (high - low) + 0x7FFF) / 0xFFFF);
}

std::uint16_t to_level(long raw, long low, long high) {
    // An empty or inverted range reads as full volume.
    if (high <= low) return 0xFFFF;
    const long long span = high - low;
    // This is the inverse with rounding: raw 50 of 0..100 gives (3276750 + 50) / 100 = 32768,
    // which is 0x8000.
    return static_cast<std::uint16_t>((static_cast<long long>(raw - low) * 0xFFFF + span / 2) / span);
}

// The right channel of a stereo element; a mono element has only its left.
snd_mixer_selem_channel_id_t right_channel(snd_mixer_elem_t* element) {
    return snd_mixer_selem_is_playback_mono(element) ? SND_MIXER_SCHN_MONO : SND_MIXER_SCHN_FRONT_RIGHT;
}

}  // namespace

std::vector<Line> lines() {
    std::vector<Line> found;
    for_each_card([&](int card) { add_lines(card, found); });
    return found;
}

std::optional<Line> line_of_output(std::string_view output_name) {
    const std::optional<int> card = card_in(output_name);
    if (!card) return std::nullopt;
    std::vector<Line> card_lines;
    add_lines(*card, card_lines);
    // PCM is preferred over Master. A card that has neither yields nothing, even if it has other
    // volume lines.
    for (std::string_view preferred : {"PCM", "Master"})
        for (const Line& line : card_lines)
            if (line.element == preferred) return line;
    return std::nullopt;
}

Result get_volume(const Line& line, std::uint32_t& volume) {
    return with_element(line, [&](snd_mixer_elem_t* element, long low, long high) {
        long left = 0;
        long right = 0;
        if (snd_mixer_selem_get_playback_volume(element, SND_MIXER_SCHN_FRONT_LEFT, &left) < 0 ||
            snd_mixer_selem_get_playback_volume(element, right_channel(element), &right) < 0)
            return Result::error;
        volume = packed_volume(to_level(left, low, high), to_level(right, low, high));
        return Result::ok;
    });
}

Result set_volume(const Line& line, std::uint32_t volume) {
    return with_element(line, [&](snd_mixer_elem_t* element, long low, long high) {
        const long left = to_raw(left_level(volume), low, high);
        // A mono element gets the left level on all its channels, and the right level is ignored.
        if (snd_mixer_selem_is_playback_mono(element))
            return snd_mixer_selem_set_playback_volume_all(element, left) < 0 ? Result::error : Result::ok;
        const long right = to_raw(right_level(volume), low, high);
        // If setting the right channel fails, the left channel has already changed.
        if (snd_mixer_selem_set_playback_volume(element, SND_MIXER_SCHN_FRONT_LEFT, left) < 0 ||
            snd_mixer_selem_set_playback_volume(element, SND_MIXER_SCHN_FRONT_RIGHT, right) < 0)
            return Result::error;
        return Result::ok;
    });
}

}  // namespace platform::devices::alsa
