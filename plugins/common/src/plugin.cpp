/*
 * Runs a plug-in's fixed array of effect instances for a host engine, through the TrvFxInfo record
 * it receives in init. init fills in the record, lock reserves the lowest free instance slot,
 * start, stop and fx drive an instance's effect, and the dialog calls go to the installed window
 * set. Each Instance keeps its values, bypass flag and effect under one mutex, so processing and
 * edits may come from different threads. start and restart build and start the new effect outside
 * the lock, swap it in, and stop the old one after the lock is released. Value changes are offered
 * to the running effect first; callers restart it when it declines.
 */
#include "fx_plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "fx_preset_store.h"

namespace fx {
namespace {

bool valid_index(std::int32_t index) { return index >= 0 && index < instance_count; }

// Copies text into a fixed field, zero-terminated.
template <std::size_t N>
void copy_terminated(char (&field)[N], std::string_view text) {
    // At most N - 1 characters are copied and the rest is zeroed. Example: N = 8 and "abcdefghij"
    // store "abcdefg" and one zero.
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

}  // namespace

// Keeps the first limit bytes, or the whole text when shorter.
std::string clipped(std::string_view text, std::size_t limit) { return std::string(text.substr(0, limit)); }

std::filesystem::path module_folder_of(const void* address) {
    Dl_info where{};
    // dladdr finds the loaded module that holds the address; any failure gives an empty path.
    if (dladdr(address, &where) == 0 || !where.dli_fname) return {};
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(where.dli_fname, ec);
    return ec ? std::filesystem::path() : file.parent_path();
}

Instance::Instance(const PluginDefinition& definition)
    : name(definition.text(StringId::no_name)), definition_(definition), values_(definition.load_values()) {}

bool Instance::start(std::uint32_t sample_rate) {
    // The effect is made and started outside the lock, so processing is not held up while it
    // starts.
    std::unique_ptr<Effect> fresh = definition_.create_effect();
    const bool ok = fresh->start(values(), sample_rate);
    {
        std::lock_guard lock(mutex_);
        std::swap(effect_, fresh);
        // started_ follows the start result. A failed effect still becomes the current one, but
        // process skips it.
        started_ = ok;
    }
    // fresh now holds the previous effect, which is null on a first start.
    if (fresh) fresh->stop();
    return ok;
}

void Instance::restart(std::uint32_t sample_rate) {
    // A stopped instance is not restarted.
    if (!started()) return;
    std::unique_ptr<Effect> fresh = definition_.create_effect();
    const bool ok = fresh->start(values(), sample_rate);
    {
        std::lock_guard lock(mutex_);
        // The engine may have stopped the instance meanwhile; it stays stopped.
        if (!started_) return;
        std::swap(effect_, fresh);
        started_ = ok;
    }
    fresh->stop();
}

void Instance::stop() {
    std::unique_ptr<Effect> old;
    {
        std::lock_guard lock(mutex_);
        started_ = false;
        // The effect is taken out under the lock and stopped after it, so processing never sees a
        // half-stopped effect.
        std::swap(effect_, old);
    }
    if (old) old->stop();
}

void Instance::process(std::span<std::int16_t> samples) {
    std::lock_guard lock(mutex_);
    // The whole call holds the lock. A stopped or bypassed instance leaves the samples as they
    // were.
    if (started_ && !bypass_ && effect_) effect_->process(samples);
}

bool Instance::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

ParamSet Instance::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

std::int16_t Instance::value(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // An index past the set reads as 0.
    return index < values_.size() ? values_[index] : 0;
}

void Instance::set_values(std::span<const std::int16_t> values) {
    // Clamping is done before the lock is taken.
    ParamSet clamped = definition_.clamped(values);
    std::lock_guard lock(mutex_);
    values_ = std::move(clamped);
}

bool Instance::change_value(std::size_t index, int value) {
    if (index >= definition_.parameters.size()) return false;
    const ParamDescriptor& p = definition_.parameters[index];
    {
        std::lock_guard lock(mutex_);
        // The value is clamped into the parameter's range first, so the cast to int16 keeps it.
        values_[index] = static_cast<std::int16_t>(std::clamp(value, int{p.minimum}, int{p.maximum}));
    }
    return apply_value(index);
}

bool Instance::apply_value(std::size_t index) {
    std::lock_guard lock(mutex_);
    // True only when a running effect took the new value in place. False when the instance is
    // stopped or the effect declines.
    return started_ && effect_ && effect_->value_changed(static_cast<int>(index), values_);
}

bool Instance::bypassed() const {
    std::lock_guard lock(mutex_);
    return bypass_;
}

void Instance::set_bypass(bool bypass) {
    std::lock_guard lock(mutex_);
    bypass_ = bypass;
}

void Instance::set_named(const NamedSet& set) {
    set_values(set.values);
    name = clipped(set.name, instance_name_limit);
}

Plugin::Plugin(const PluginDefinition& definition, std::filesystem::path module_folder)
    : definition_(definition), module_folder_(std::move(module_folder)) {
    // Every instance exists from construction on, whether or not the engine ever reserves it.
    for (auto& instance : instances_) instance = std::make_unique<Instance>(definition_);
}

// The windows go first: they may still look at the instances.
Plugin::~Plugin() {
    windows_.reset();
    // Every instance is stopped, whether running or not.
    for (auto& instance : instances_) instance->stop();
}

std::int32_t Plugin::init(TrvFxInfo* info) {
    // A null record returns 0 and stores nothing.
    if (!info) return 0;
    info_ = info;
    sample_rate_ = info->sample_rate;
    for (auto& instance : instances_) {
        instance->name = definition_.text(StringId::no_name);
        // Every instance's name is reset, but its values only when the definition asks for it.
        if (definition_.defaults_at_init) instance->set_values(definition_.load_values());
    }
    copy_terminated(info->name, definition_.name);
    std::memcpy(info->mark, definition_.mark.data(), sizeof info->mark);
    // leave keeps the record's tail as the engine set it.
    if (definition_.tail != TailFlag::leave) info->tail = definition_.tail == TailFlag::set ? 1 : 0;
    return 1;
}

void Plugin::lock() {
    if (!info_) return;
    std::uint16_t found = no_instance;
    // The lowest free index is chosen and its bit set; when all are reserved, no_instance is
    // reported and the mask is unchanged. Example: mask 0b0101 reserves index 1.
    for (int i = 0; i < instance_count && found == no_instance; ++i)
        if (!reserved(i)) found = static_cast<std::uint16_t>(i);
    if (found != no_instance) reserved_mask_ |= static_cast<std::uint16_t>(1u << found);
    info_->locked_instance = found;
}

void Plugin::reset(std::int32_t index) {
    // Only a reserved slot is stopped and freed.
    if (!valid_index(index) || !reserved(index)) return;
    instances_[index]->stop();
    reserved_mask_ &= static_cast<std::uint16_t>(~(1u << index));
}

std::int32_t Plugin::start(std::int32_t index) {
    Instance* target = instance(index);
    if (!target || (definition_.start_needs_lock && !reserved(index))) return 0;
    return target->start(sample_rate_) ? 1 : 0;
}

void Plugin::stop(std::int32_t index) {
    if (Instance* target = instance(index)) target->stop();
}

void Plugin::fx(std::int32_t index, std::int16_t* buffer, std::uint32_t length_bytes) {
    Instance* target = instance(index);
    if (!target || !buffer) return;
    // The length is in bytes and only whole 4-byte groups count, two samples each. Example: 1026
    // bytes give 512 samples, and the last 2 bytes are left alone.
    target->process(std::span(buffer, length_bytes / 4 * 2));
}

void Plugin::frequency_changed() {
    // A new rate stops every instance without restarting it; the next start uses the new rate.
    if (!info_ || info_->sample_rate == sample_rate_) return;
    for (auto& instance : instances_) instance->stop();
    sample_rate_ = info_->sample_rate;
}

std::int32_t Plugin::open_dialog(std::int32_t index) {
    Instance* target = instance(index);
    if (!target || !windows_ || !info_) return 0;
    // The title is taken only when no dialog is open, so an open dialog keeps its title. It is
    // read up to title_limit bytes or the first zero.
    if (!windows_->parameters_open(index))
        target->title.assign(info_->dialog_title, strnlen(info_->dialog_title, title_limit));
    return windows_->show_parameters(index) ? 1 : 0;
}

void Plugin::close_dialog(std::int32_t index) {
    if (dialog_open(index)) windows_->destroy_parameters(index);
}

void Plugin::open_presets(std::int32_t index) {
    // Opening presets from the engine uses the reduced load mode.
    if (instance(index) && windows_) windows_->run_presets(index, PresetMode::reduced_load);
}

Instance* Plugin::instance(std::int32_t index) { return valid_index(index) ? instances_[index].get() : nullptr; }

std::filesystem::path Plugin::preset_store_path() const {
    return module_folder_ / (preset_store_base_name(definition_.preset_number) + ".KFP");
}

void Plugin::install_windows(std::unique_ptr<PluginWindows> windows) { windows_ = std::move(windows); }

bool Plugin::dialog_open(int index) const { return valid_index(index) && windows_ && windows_->parameters_open(index); }

void Plugin::replace_set(Instance& instance, const NamedSet& set) {
    // The set is stored and then the instance is restarted so the effect runs from the new values.
    instance.set_named(set);
    restart(instance);
}

}  // namespace fx
