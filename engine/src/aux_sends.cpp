/*
 * Routes tracks' element blocks into per-bus buffers and returns each bus, after its effect track,
 * into an output buffer. The application's setters change the shared Settings through edit or
 * edit_send, which recompute each send's left and right gains from level, bus volume and pan law
 * before publishing. While a buffer plays, begin_processing opens the buses' effect tracks. send
 * then writes blocks into bus buffers, setting one bit of block_masks per written block.
 * mix_into_port or mix_into_render run each bus through run_bus, which consumes and clears those
 * bits, and end_processing closes the tracks.
 */
#include "aux_sends.h"
#include "sample_arithmetic.h"

#include <algorithm>
#include <cstdlib>

#include "elements.h"
#include "mix_arithmetic.h"
#include "engine.h"
#include "outside_processor.h"
#include "platform/memory.h"
#include "trvfx32.h"

namespace trv {

// Indices 0..64; 65..128 mirror 64..1 with left and right exchanged.
constexpr std::array<PanGains, 65> left_half_pan{{
    {128, 0},   {128, 0},   {128, 18},  {128, 29},  {127, 37},  {127, 42},  {127, 47},  {127, 51},  {127, 55},
    {126, 58},  {126, 61},  {126, 63},  {126, 66},  {125, 68},  {125, 70},  {125, 71},  {125, 73},  {124, 75},
    {124, 76},  {124, 78},  {124, 79},  {124, 80},  {123, 82},  {123, 83},  {123, 84},  {123, 85},  {122, 86},
    {122, 87},  {122, 88},  {121, 89},  {121, 90},  {121, 91},  {121, 91},  {120, 92},  {120, 93},  {120, 94},
    {120, 95},  {119, 95},  {119, 96},  {119, 97},  {118, 97},  {118, 98},  {118, 99},  {118, 99},  {117, 100},
    {117, 100}, {117, 101}, {116, 102}, {116, 102}, {116, 103}, {115, 103}, {115, 104}, {115, 104}, {114, 105},
    {114, 105}, {114, 106}, {113, 106}, {113, 107}, {112, 107}, {112, 108}, {112, 108}, {111, 108}, {111, 109},
    {111, 109}, {110, 110},
}};

// Entries 65..128 take entry 129 - i with the channels swapped. For example, i = 65 reads entry 64
// {110,110} and stays centred, and i = 128 reads entry 1 {128,0} and becomes {0,128}, full right.
constexpr std::array<PanGains, 129> make_pan_law() {
    std::array<PanGains, 129> law{};
    for (std::size_t i = 0; i < left_half_pan.size(); ++i) law[i] = left_half_pan[i];
    for (std::size_t i = left_half_pan.size(); i < law.size(); ++i)
        law[i] = {left_half_pan[129 - i].right, left_half_pan[129 - i].left};
    return law;
}
const std::array<PanGains, 129> pan_law = make_pan_law();

}  // namespace trv

namespace trv::aux {
namespace {

constexpr std::uint8_t max_pan = 128;
constexpr std::size_t blocks_per_buffer = 5;

// Writes (or adds, with saturation) the frames scaled by the left and right gains.
void scale_into(std::span<std::int16_t> target, std::span<const std::int16_t> source, std::int32_t left,
                std::int32_t right, bool add) {
    // With add, the plain routines' multiply_add does the saturating sum; otherwise the frames are
    // placed in the target and multiplied there.
    const mixing::Routines& routines = mixing::plain_routines();
    if (add) return routines.multiply_add(target, source, {left, right});
    // The source may be the target itself.
    const std::size_t n = std::min(target.size(), source.size()) & ~std::size_t{1};
    // The copy is skipped when source and target coincide, which is how run_bus applies the port
    // gain in place.
    if (source.data() != target.data()) std::copy_n(source.begin(), n, target.begin());
    routines.multiply(target.first(n), {left, right});
}

// Gains are kept in 1/128 steps: level is scaled by the bus volume after the volume law, then by
// the pan pair. For example, level 128 with a law result of 128 stays 128, and at pan 64 both
// gains become 128 * 110 >> 7 = 110.
void update_gains(const MixSettings& mix, Settings& settings, std::size_t track, std::size_t bus) {
    Send& s = settings.sends[track][bus];
    std::uint32_t volume = apply_volume_law(mix, settings.volume[bus]);
    std::uint32_t level = s.level * volume >> 7;
    // Clamping to 128 keeps out-of-range pans on the last table entry instead of reading past it.
    const PanGains& pan = pan_law[std::min(s.pan, max_pan)];
    s.left_gain = static_cast<std::uint8_t>(level * pan.left >> 7);
    s.right_gain = static_cast<std::uint8_t>(level * pan.right >> 7);
}

// A bus takes sends only while aux is enabled, its index is below count and its volume is not
// zero.
bool bus_usable(const Settings& s, std::size_t bus) { return s.enabled && bus < s.count && s.volume[bus] != 0; }

// Gives null for a track or bus beyond the arrays; the bus count is not checked here.
const Send* send_at(std::uint32_t track, std::uint32_t bus) {
    return track < send_tracks && bus < max_buses ? &engine().model.aux->sends[track][bus] : nullptr;
}

// Stores an edit of the bus settings and publishes it.
template <class Edit>
void edit(Edit&& change) {
    // The change runs on the model's aux settings through snapshot::edit_shared, with the engine
    // passed along, and then the whole mix is marked changed.
    Engine& e = engine();
    snapshot::edit_shared(e, e.model.aux, [&](Settings& settings) { change(e, settings); });
    mark_whole_mix_changed(e);
}

// Stores an edit of a track's send to a bus and recomputes its gains.
template <class Edit>
void edit_send(std::uint32_t track, std::uint32_t bus, Edit&& change) {
    // Out-of-range track or bus is ignored without publishing anything.
    if (track >= send_tracks || bus >= max_buses) return;
    edit([&](Engine& e, Settings& settings) {
        change(settings.sends[track][bus]);
        // Recomputing after every change keeps left_gain and right_gain in step with level, pan
        // and bus volume.
        update_gains(e.settings, settings, track, bus);
    });
}

// Unknown fields are ignored; pan is clamped to 0..128, while level and mode are stored as given.
void set_field(Send& s, std::uint32_t field, std::uint8_t value) {
    switch (field) {
        case level_field: s.level = value; break;
        case pan_field: s.pan = std::min(value, max_pan); break;
        case mode_field: s.mode = value; break;
        default: break;
    }
}

// Walks every other sample from channel (0 left, 1 right) and keeps the largest magnitude; -32768
// gives 32768, which still fits in 16 bits.
std::uint16_t peak(std::span<const std::int16_t> frames, std::size_t channel) {
    std::int32_t largest = 0;
    for (std::size_t i = channel; i < frames.size(); i += 2)
        largest = std::max<std::int32_t>(largest, std::abs(static_cast<std::int32_t>(frames[i])));
    return static_cast<std::uint16_t>(largest);
}

// Block k is cleared when bit k of mask is clear, so data left from earlier buffers never reaches
// the effect. The last block may be shorter. For example, with mask 0b00101 blocks 1, 3 and 4 are
// zeroed.
void zero_silent_blocks(std::size_t block, std::span<std::int16_t> buffer, std::uint16_t mask) {
    for (std::size_t k = 0; k * block < buffer.size(); ++k)
        if (!(mask & (1u << k))) std::ranges::fill(buffer.subspan(k * block, std::min(block, buffer.size() - k * block)), 0);
}

// A port beyond max_ports gets unity gain 128. Otherwise the port volume times the master volume,
// in 1/128 steps, goes through the volume law.
std::int32_t port_gain(const MixSettings& mix, std::size_t port) {
    if (port >= max_ports) return 128;
    return apply_volume_law(mix, mix.port_volume[port] * std::uint32_t{mix.master_volume} >> 7);
}

// A non-null render means a render run, with every bus and its port gain. Null means playback,
// with only the buses on port and peaks stored when levels is set.
struct BusRun {
    const MixSettings* render;  // null in real time
    std::size_t port;
    BusLevels* levels;
};

void run_bus(Engine& e, const Settings& s, Buses& b, std::size_t bus, std::span<std::int16_t> output,
             const BusRun& run) {
    // The mask is read and cleared before any early return, so the next buffer always starts with
    // no blocks marked.
    const std::uint16_t mask = b.block_masks[bus];
    b.block_masks[bus] = 0;
    const bool received = mask != 0;
    const std::uint32_t track = s.base_track + bus;
    // A bus with no sends is skipped unless the effect host processes silence on its track, an
    // outside processor runs before the fader there, or a solo is active.
    if (!received && !trvFXIsTrackProcessSilence(track) && !outside::runs(e, outside::Stage::before_fader, track) &&
        !soloed(s))
        return;

    // The bus data is cut to the output's length so the mix below never writes past the output.
    std::span<std::int16_t> data = b.buffers.bus(bus).first(std::min(output.size(), b.buffers.bus(bus).size()));
    zero_silent_blocks(b.block_samples, data, mask);
    // The fourth argument is 1 exactly when no block of this buffer received a send.
    bool produced = trvFXProcessBuf(track, data.data(), static_cast<std::uint32_t>(data.size_bytes()), received ? 0 : 1,
                                    0) != 0;
    // outside::process stands first in the OR so it runs even when the effect host already
    // produced output.
    produced = outside::process(e, outside::Stage::before_fader, track, data) || produced;
    // After processing, a bus that had no input and produced nothing adds nothing, unless a solo
    // is active.
    if (!received && !produced && !soloed(s)) return;

    // Render applies the bus's port gain in place; playback instead records the peaks before the
    // bus is mixed.
    if (run.render) {
        std::int32_t gain = port_gain(*run.render, s.port[bus]);
        scale_into(data, data, gain, gain, false);
    } else if (run.levels) {
        run.levels->left[bus] = peak(data, 0);
        run.levels->right[bus] = peak(data, 1);
    }
    // Without solo each bus is added at unity with saturation. Under solo only the soloed bus
    // writes, and it overwrites the start of the output rather than adding.
    if (!soloed(s))
        scale_into(output, data, 128, 128, true);
    else if (s.solo == static_cast<std::int16_t>(bus))
        std::ranges::copy(data, output.begin());
}

// The loop stops at the smaller of the configured count and the allocated buffers. Playback takes
// only the buses assigned to run.port.
void run_buses(Engine& e, const Settings& s, Buses& b, std::span<std::int16_t> output, const BusRun& run) {
    if (!s.enabled) return;
    for (std::size_t bus = 0; bus < std::min<std::size_t>(s.count, b.buffers.count()); ++bus)
        if (run.render || s.port[bus] == run.port) run_bus(e, s, b, bus, output, run);
}

}  // namespace

// Any earlier block is released first. Zero buses succeeds with nothing held; a failed allocation
// returns false and also leaves nothing held.
bool BusBuffers::allocate(std::size_t buses, std::size_t samples_per_bus) {
    release();
    if (buses == 0) return true;
    block_ = platform::memory::alloc(buses * samples_per_bus * sizeof(std::int16_t));
    if (!block_) return false;
    // The block stays locked, and data_ valid, until release unlocks and frees it.
    data_ = reinterpret_cast<std::int16_t*>(platform::memory::lock(block_));
    buses_ = buses;
    samples_ = samples_per_bus;
    return true;
}

void BusBuffers::release() {
    if (block_) {
        platform::memory::unlock(block_);
        platform::memory::free(block_);
    }
    block_ = 0;
    data_ = nullptr;
    buses_ = samples_ = 0;
}

// Every bus buffer holds five blocks, and the masks are cleared so no stale block counts as
// received.
bool allocate(Buses& buses, std::size_t block_samples) {
    buses.block_masks.fill(0);
    buses.block_samples = block_samples;
    return buses.buffers.allocate(max_buses, block_samples * blocks_per_buffer);
}

namespace {

// True at the first usable bus whose send has a nonzero level and a mode that mode_counts accepts;
// a track beyond send_tracks is false.
bool has_active_send_if(const Settings& settings, std::size_t track, auto mode_counts) {
    if (track >= send_tracks) return false;
    for (std::size_t bus = 0; bus < max_buses; ++bus) {
        const Send& s = settings.sends[track][bus];
        if (bus_usable(settings, bus) && s.level && mode_counts(s.mode)) return true;
    }
    return false;
}

}  // namespace

bool has_active_pre_fader_send(const Settings& settings, std::size_t track) {
    return has_active_send_if(settings, track,
                              [](std::uint8_t mode) { return mode == static_cast<std::uint8_t>(SendMode::before_fader); });
}

bool has_active_send(const Settings& settings, std::size_t track) {
    return has_active_send_if(settings, track, [](std::uint8_t) { return true; });
}

bool soloed(const Settings& settings) { return settings.solo >= 0; }

// Each usable bus with a matching mode and nonzero level gets the block at block_index *
// block_samples. The first send to a block writes and later ones add, as the mask bit shows. In
// element-volume mode the gains are scaled again by gain; for example, left_gain 110 with gain 64
// gives 55.
void send(const Settings& settings, Buses& b, std::size_t track, std::size_t block_index,
          std::span<const std::int16_t> block, SendMode mode, std::int32_t gain) {
    if (track >= send_tracks || block_index >= blocks_per_buffer) return;
    for (std::size_t bus = 0; bus < max_buses; ++bus) {
        const Send& s = settings.sends[track][bus];
        if (!bus_usable(settings, bus) || s.mode != static_cast<std::uint8_t>(mode) || !s.level) continue;
        std::span<std::int16_t> buffer = b.buffers.bus(bus);
        const std::size_t offset = block_index * b.block_samples;
        // An offset past the buffer, as with an empty unallocated buffer, is skipped.
        if (offset >= buffer.size()) continue;
        std::int32_t left = s.left_gain;
        std::int32_t right = s.right_gain;
        if (mode == SendMode::element_volume) {
            left = left * gain >> 7;
            right = right * gain >> 7;
        }
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << block_index);
        scale_into(buffer.subspan(offset), block, left, right, (b.block_masks[bus] & bit) != 0);
        b.block_masks[bus] |= bit;
    }
}

// Bus b's effect track is base_track + b, for each bus below count.
void begin_processing(Engine& e, const Settings& settings) {
    if (!settings.enabled) return;
    for (std::size_t bus = 0; bus < settings.count; ++bus) {
        trvFXBegProcess(settings.base_track + bus);
        outside::begin_processing(e, settings.base_track + bus);
    }
}

void end_processing(Engine& e, const Settings& settings) {
    if (!settings.enabled) return;
    for (std::size_t bus = 0; bus < settings.count; ++bus) {
        trvFXEndProcess(settings.base_track + bus);
        outside::end_processing(e, settings.base_track + bus);
    }
}

void mix_into_port(Engine& e, const Settings& settings, Buses& buses, std::size_t port, std::span<std::int16_t> output,
                   BusLevels* levels) {
    run_buses(e, settings, buses, output, {nullptr, port, levels});
}

void mix_into_render(Engine& e, const Settings& settings, const MixSettings& mix, Buses& buses,
                     std::span<std::int16_t> output) {
    run_buses(e, settings, buses, output, {&mix, 0, nullptr});
}

}  // namespace trv::aux

using namespace trv;
using namespace trv::aux;

// The count is capped at max_buses (8), and the call always reports ok.
std::int32_t trvSetAuxInfo(std::uint32_t enable, std::uint16_t base_track, std::uint16_t count) {
    edit([&](Engine&, aux::Settings& s) {
        s.enabled = enable;
        s.base_track = base_track;
        s.count = std::min<std::uint16_t>(count, max_buses);
    });
    return ok;
}

void trvSetAuxPar(std::uint32_t track, std::uint32_t bus, std::uint32_t field, std::uint8_t value) {
    edit_send(track, bus, [&](Send& s) { set_field(s, field, value); });
}

std::int32_t trvGetAuxPar(std::uint32_t track, std::uint32_t bus, std::uint32_t field) {
    const Send* s = send_at(track, bus);
    if (!s) return 0;
    switch (field) {
        case level_field: return s->level;
        case pan_field: return s->pan;
        case mode_field: return s->mode;
        default: return 0;
    }
}

// values is indexed by field: 0 level, 1 pan, 2 mode. All three go into one edit, so the gains are
// recomputed and published once.
void trvSetAuxAllPars(std::uint32_t track, std::uint32_t bus, const std::uint8_t* values) {
    if (!values) return;
    edit_send(track, bus, [&](Send& s) {
        for (std::uint32_t field : {level_field, pan_field, mode_field}) set_field(s, field, values[field]);
    });
}

std::int32_t trvGetAuxAllPars(std::uint32_t track, std::uint32_t bus, std::uint8_t* values) {
    const Send* s = send_at(track, bus);
    // Unlike trvGetAuxPar, this also refuses a bus at or beyond the current count.
    if (!s || !values || bus >= engine().model.aux->count) return 0;
    values[level_field] = s->level;
    values[pan_field] = s->pan;
    values[mode_field] = s->mode;
    return 1;
}

void trvSetAuxPort(std::uint32_t bus, std::uint8_t port) {
    if (bus >= max_buses) return;
    edit([&](Engine&, aux::Settings& s) { s.port[bus] = port; });
}

std::uint32_t trvGetAuxPort(std::uint32_t bus) { return bus < max_buses ? engine().model.aux->port[bus] : 0; }

// Only the first track_count tracks (at most 256) get new gains; sends of later tracks keep gains
// from the old volume.
void trvSetAuxVol(std::uint32_t bus, std::uint8_t volume, std::uint32_t track_count) {
    if (bus >= max_buses) return;
    edit([&](Engine& e, aux::Settings& s) {
        s.volume[bus] = volume;
        for (std::size_t track = 0; track < std::min<std::size_t>(track_count, send_tracks); ++track)
            update_gains(e.settings, s, track, bus);
    });
}

std::uint32_t trvGetAuxVol(std::uint32_t bus) { return bus < max_buses ? engine().model.aux->volume[bus] : 0; }

// 0xFFFF becomes -1 after the cast, which ends solo because soloed tests for >= 0; other values of
// 8 or more are ignored.
void trvSetAuxSolo(std::uint16_t bus) {
    if (bus >= max_buses && bus != 0xFFFF) return;
    edit([&](Engine&, aux::Settings& s) { s.solo = static_cast<std::int16_t>(bus); });
}

// A solo of -1 comes back as 0xFFFF.
std::uint16_t trvGetAuxSolo(void) { return static_cast<std::uint16_t>(engine().model.aux->solo); }
