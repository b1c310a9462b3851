/*
 * Opens media devices by type or file extension and drives them through numeric ids or through
 * text commands that name an alias. A single registry that is never destroyed maps each id to its
 * device, its alias and an optional window waiting for notification. A motion command first ends
 * any pending notification as superseded, runs, and then either attaches the caller's window or
 * waits while the device runs. While some window is waiting, a periodic timer polls the devices
 * and posts a success notice to each window whose device has stopped; stop, pause and close post
 * an aborted notice instead.
 */
#include "platform/media.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media_device.h"
#include "platform/timer.h"

namespace platform::media {
namespace {

using detail::Device;
using detail::Opened;

constexpr std::array<std::pair<Error, std::string_view>, 18> error_texts{{
    {Error::invalid_device_id, "The device is not open."},
    {Error::unrecognized_keyword, "The command holds a word the device does not know."},
    {Error::unrecognized_command, "The device does not know this command."},
    {Error::hardware, "The device failed."},
    {Error::invalid_device_name, "No device of this type or name is open or known."},
    {Error::bad_integer, "A number in the command is not a valid number."},
    {Error::missing_parameter, "The command lacks a value it needs."},
    {Error::unsupported_function, "The device cannot do this."},
    {Error::file_not_found, "The file cannot be found."},
    {Error::device_not_ready, "The device is not ready."},
    {Error::out_of_range, "A value is out of range."},
    {Error::duplicate_alias, "The alias is already in use."},
    {Error::bad_time_format, "The device does not count in this time format."},
    {Error::invalid_file, "The file is damaged or not of a kind this device plays."},
    {Error::port_in_use, "The MIDI output is in use."},
    {Error::port_missing, "The MIDI output does not exist or cannot be opened."},
    {Error::port_unspecified, "No MIDI output has been chosen."},
    {Error::aborted, "The command was given up."},
}};

// Indexed by the numeric value of Mode in mode_text.
constexpr std::array<std::string_view, 6> mode_texts{"not ready", "stopped", "playing",
                                                     "paused",    "seeking", "recording"};

// Serves as both the timer period for notification polling and the sleep between checks in a
// blocking wait.
constexpr auto poll_period = std::chrono::milliseconds(10);

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A type name and an optional number after it: "vcr", "vcr2".
bool names_type(std::string_view type, std::string_view name) {
    // The caller passes an already lowered type. "vcr" and "vcr2" match, while "vcrx" does not.
    if (!type.starts_with(name)) return false;
    return std::all_of(type.begin() + static_cast<std::ptrdiff_t>(name.size()), type.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The device type a file extension stands for; empty when none.
std::string_view type_of_extension(const std::string& extension) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".mid", "sequencer"},
        {".midi", "sequencer"},
        {".avi", "avivideo"},
        {".mpg", "mpegvideo"},
        {".mpeg", "mpegvideo"},
        {".mp4", "mpegvideo"},
        {".m4v", "mpegvideo"},
        {".mkv", "mpegvideo"},
        {".mov", "mpegvideo"},
        {".webm", "mpegvideo"},
        {".ogv", "mpegvideo"},
        {".wmv", "mpegvideo"},
    }};
    // The extension includes its leading dot and is compared after lowering, so "Song.MID" selects
    // the sequencer.
    for (const auto& [known, type] : types)
        if (known == extension) return type;
    return {};
}

// The module stays loaded: the devices it made run its code.
Opened open_video(const OpenParams& params) {
    // The static lambda runs once, so the module is loaded or found missing only once per process,
    // and a failure is remembered as well. dladdr finds the file that holds this code, and the
    // video module is loaded from the same folder.
    static const auto open = [] {
        Dl_info self{};
        if (!dladdr(reinterpret_cast<void*>(&error_text), &self) || !self.dli_fname) return detail::OpenVideoDevice{};
        const auto file = std::filesystem::path(self.dli_fname).parent_path() / detail::video_module_file;
        void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        return module ? reinterpret_cast<detail::OpenVideoDevice>(dlsym(module, detail::video_module_entry))
                      : detail::OpenVideoDevice{};
    }();
    if (!open) return {nullptr, Error::invalid_device_name};
    Opened opened;
    open(&params, &opened);
    return opened;
}

Opened open_device(const OpenParams& params) {
    std::string type = lower(params.type);
    // An explicit type wins; the element's extension is consulted only when no type is given.
    if (type.empty()) type = type_of_extension(lower(params.element.extension().string()));
    if (type == "sequencer") return detail::open_sequencer(params.element);
    if (type == "cdaudio") return detail::open_cd();
    if (type == "mpegvideo" || type == "avivideo") return open_video(params);
    if (names_type(type, "vcr")) return detail::open_vcr();
    return {nullptr, Error::invalid_device_name};
}

struct Entry {
    std::shared_ptr<Device> device;
    std::string alias;
    windows::Hwnd notify = 0;  // a window waiting for the end of the last command
};

// The open devices and their pending notifications. A periodic timer looks
// for ended commands while some notification is pending.
class Registry {
public:
    Error add(Opened opened, std::string alias, DeviceId& id) {
        std::lock_guard lock(mutex_);
        // Aliases are compared case-insensitively. An empty alias never clashes, so any number of
        // devices may have none.
        if (!alias.empty() && find_alias(alias)) return Error::duplicate_alias;
        // Ids start at 1 and are not reused, so a closed id stays invalid. On a duplicate alias,
        // id is left untouched and the opened device is released.
        id = next_id_++;
        entries_.emplace(id, Entry{std::move(opened.device), std::move(alias), 0});
        return Error::ok;
    }

    std::shared_ptr<Device> remove(DeviceId id) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return nullptr;
        // A window still waiting on this device learns that its command was aborted.
        end_notification(id, it->second, notify_aborted);
        std::shared_ptr<Device> device = std::move(it->second.device);
        entries_.erase(it);
        return device;
    }

    std::shared_ptr<Device> get(DeviceId id) const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : it->second.device;
    }

    std::shared_ptr<Device> by_alias(std::string_view alias, DeviceId& id) const {
        std::lock_guard lock(mutex_);
        const auto* found = find_alias(alias);
        if (!found) return nullptr;
        id = found->first;
        return found->second.device;
    }

    // Ends a pending notification as `how`; with a window, a new one starts.
    void renotify(DeviceId id, std::uintptr_t how, windows::Hwnd window) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        end_notification(id, it->second, how);
        it->second.notify = window;
        // A timer starts only when a window begins waiting and none is already running; poll stops
        // it again once nothing is pending.
        if (window && !timer_)
            timer_ = timer::start_periodic(static_cast<unsigned>(poll_period.count()), [this] { poll(); });
    }

private:
    const std::pair<const DeviceId, Entry>* find_alias(std::string_view alias) const {
        const std::string wanted = lower(alias);
        for (const auto& entry : entries_)
            if (!entry.second.alias.empty() && lower(entry.second.alias) == wanted) return &entry;
        return nullptr;
    }

    static void end_notification(DeviceId id, Entry& entry, std::uintptr_t how) {
        // The notice carries how as its first parameter and the device id as its second.
        if (entry.notify) windows::post(entry.notify, msg_notify, how, static_cast<windows::LParam>(id));
        entry.notify = 0;
    }

    void poll() {
        Handle finished_timer = 0;
        {
            std::lock_guard lock(mutex_);
            bool pending = false;
            for (auto& [id, entry] : entries_) {
                if (entry.notify && !entry.device->running()) end_notification(id, entry, notify_successful);
                pending = pending || entry.notify != 0;
            }
            // The handle is cleared under the lock, so a renotify that comes later starts a fresh
            // timer, while the timer is stopped after the lock is released.
            if (!pending) finished_timer = std::exchange(timer_, 0);
        }
        if (finished_timer) timer::stop(finished_timer);
    }

    mutable std::mutex mutex_;
    std::map<DeviceId, Entry> entries_;
    DeviceId next_id_ = 1;
    Handle timer_ = 0;
};

// Never destroyed: device threads may still run while the process exits.
Registry& registry() {
    // The registry is allocated and never deleted, so no destructor runs during exit.
    static Registry& instance = *new Registry;
    return instance;
}

// Waits while the device runs a command, asking the yield callback at
// each poll; a callback that gives up stops the device.
Error wait_while_running(DeviceId id, Device& device, const Yield& yield) {
    while (device.running()) {
        if (yield && yield(id)) {
            device.stop();
            // The abort is reported to the device's waiting window, and no new notification
            // starts.
            registry().renotify(id, notify_aborted, 0);
            return Error::aborted;
        }
        std::this_thread::sleep_for(poll_period);
    }
    return Error::ok;
}

// Runs a command: it supersedes a pending notification, then notifies and
// waits as the flags ask.
template <class Command>
Error run_motion(DeviceId id, const Flags& flags, Command&& command) {
    auto device = registry().get(id);
    if (!device) return Error::invalid_device_id;
    // Any pending notification is superseded before the command runs, even if the command then
    // fails.
    registry().renotify(id, notify_superseded, 0);
    if (Error error = command(*device); error != Error::ok) return error;
    // This attaches the caller's window, if any; after the earlier call, a notification is pending
    // here only if another thread attached one in between.
    registry().renotify(id, notify_superseded, flags.notify);
    return flags.wait ? wait_while_running(id, *device, flags.yield) : Error::ok;
}

template <class Call>
Error with_device(DeviceId id, Call&& call) {
    auto device = registry().get(id);
    return device ? call(*device) : Error::invalid_device_id;
}

// Any waiting window is told its command was aborted before the device stops or pauses.
Error halt(DeviceId id, Error (Device::*operation)()) {
    return with_device(id, [&](Device& device) {
        registry().renotify(id, notify_aborted, 0);
        return (device.*operation)();
    });
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t begin = text.find_first_not_of(" \t", at);
        if (begin == std::string_view::npos) break;
        // Tabs and spaces both separate words, and runs of them count as one: "play  a\tb" gives
        // "play", "a" and "b".
        const std::size_t end = std::min(text.find_first_of(" \t", begin), text.size());
        words.push_back(text.substr(begin, end - begin));
        at = end;
    }
    return words;
}

}  // namespace

std::string_view error_text(Error code) {
    for (const auto& [known, text] : error_texts)
        if (known == code) return text;
    // An error code not in the table, which includes ok, yields an empty text.
    return {};
}

std::string_view mode_text(Mode mode) {
    const auto index = static_cast<std::size_t>(mode);
    return index < mode_texts.size() ? mode_texts[index] : std::string_view{};
}

Error open(const OpenParams& params, DeviceId& id) {
    // id is zeroed first, so every failure leaves it 0.
    id = 0;
    Opened opened = open_device(params);
    if (opened.error != Error::ok) return opened.error;
    return registry().add(std::move(opened), params.alias, id);
}

Error close(DeviceId id) {
    auto device = registry().remove(id);
    if (!device) return Error::invalid_device_id;
    // The device leaves the registry before it is stopped, so no new call can reach it by id, and
    // the error from stop is returned.
    return device->stop();
}

Error set_time_format(DeviceId id, TimeFormat format) {
    return with_device(id, [&](Device& device) { return device.set_time_format(format); });
}

Error seek(DeviceId id, std::uint32_t position, const Flags& flags) {
    return run_motion(id, flags, [&](Device& device) { return device.seek(position); });
}

Error play(DeviceId id, const PlayRange& range, const Flags& flags) {
    return run_motion(id, flags, [&](Device& device) { return device.play(range); });
}

Error step(DeviceId id, std::int32_t frames) {
    // Uses default flags, so a step neither waits nor notifies.
    return run_motion(id, {}, [&](Device& device) { return device.step(frames); });
}

Error stop(DeviceId id) { return halt(id, &Device::stop); }

Error pause(DeviceId id) { return halt(id, &Device::pause); }

Error status(DeviceId id, Item item, std::uint32_t& value, std::uint32_t track) {
    // value is zeroed up front, so it stays 0 when the id is invalid or the device reports an
    // error.
    value = 0;
    return with_device(id, [&](Device& device) {
        switch (item) {
            case Item::position: value = device.position(); return Error::ok;
            case Item::length: value = device.length(); return Error::ok;
            case Item::mode: value = static_cast<std::uint32_t>(device.mode()); return Error::ok;
            case Item::ready: value = device.ready() ? 1 : 0; return Error::ok;
            default: return device.status(item, track, value);
        }
    });
}

Error set(DeviceId id, Setting setting, std::uint32_t value) {
    return with_device(id, [&](Device& device) { return device.set(setting, value); });
}

Error rectangle(DeviceId id, Area area, Rect& rect) {
    rect = {};
    return with_device(id, [&](Device& device) { return device.rectangle(area, rect); });
}

Error set_placement(DeviceId id, const Rect& rect) {
    return with_device(id, [&](Device& device) { return device.set_placement(rect); });
}

Error command(std::string_view text, std::string& answer, const Yield& yield, windows::Hwnd notify) {
    answer.clear();
    // The whole command is lowered, so the verb, the alias and the keywords all match without
    // regard to case.
    const std::string lowered = lower(text);
    std::vector<std::string_view> words = split_words(lowered);
    if (words.empty()) return Error::unrecognized_command;
    if (words.size() < 2) return Error::invalid_device_name;
    DeviceId id = 0;
    auto device = registry().by_alias(words[1], id);
    if (!device) return Error::invalid_device_name;

    Flags flags{.yield = yield};
    // Trailing "wait" and "notify" words are removed in any order and any number of times, but
    // never the alias in the second word. "play song from 0 notify wait" sets both flags and
    // passes "from 0" to the device.
    while (words.size() > 2 && (words.back() == "wait" || words.back() == "notify")) {
        if (words.back() == "wait")
            flags.wait = true;
        else
            flags.notify = notify;
        words.pop_back();
    }
    const std::string_view verb = words[0];
    const std::span<const std::string_view> rest(words.begin() + 2, words.end());
    // Every verb except status goes to the device as a motion command with the remaining words.
    if (verb != "status") return run_motion(id, flags, [&](Device& d) { return d.command(verb, rest); });
    if (rest.empty()) return Error::missing_parameter;
    // Only "status <alias> mode" is answered here; any other status item is refused as an unknown
    // keyword.
    if (rest.size() != 1 || rest[0] != "mode") return Error::unrecognized_keyword;
    answer = mode_text(device->mode());
    return Error::ok;
}

}  // namespace platform::media
