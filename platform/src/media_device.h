#pragma once

// What every kind of media device implements. media.cpp keeps the open
// devices, looks them up by id or alias, waits for them and posts their
// notifications; a device only moves and answers. Each device guards its own
// state: its calls may come from several threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/media.h"

namespace platform::media::detail {

class Device {
public:
    virtual ~Device() = default;

    virtual Error seek(std::uint32_t position) = 0;
    virtual Error play(const PlayRange& range) = 0;
    virtual Error stop() = 0;
    virtual Error pause() = 0;
    virtual Error step(std::int32_t) { return Error::unsupported_function; }

    // A seek or play that has not reached its end yet.
    virtual bool running() const = 0;
    virtual Mode mode() const = 0;
    virtual std::uint32_t position() const = 0;
    virtual std::uint32_t length() const = 0;
    virtual bool ready() const { return true; }
    // The status items of this kind of device beyond the common ones.
    virtual Error status(Item, std::uint32_t /*track*/, std::uint32_t& /*value*/) const {
        return Error::unsupported_function;
    }
    virtual Error set(Setting, std::uint32_t) { return Error::unsupported_function; }
    virtual Error rectangle(Area, Rect&) const { return Error::unsupported_function; }
    virtual Error set_placement(const Rect&) { return Error::unsupported_function; }
    virtual Error set_time_format(TimeFormat format) {
        return format == TimeFormat::milliseconds ? Error::ok : Error::bad_time_format;
    }
    // A command string's verb and the words after the alias, lower-cased,
    // without "wait" and "notify".
    virtual Error command(std::string_view /*verb*/, std::span<const std::string_view> /*words*/) {
        return Error::unrecognized_command;
    }
};

// A device that plays from a thread of its own: it is playing while the
// thread runs, and stop and pause end the thread.
class ThreadPlayer : public Device {
public:
    Error seek(std::uint32_t position) override {
        halt();
        std::lock_guard lock(mutex_);
        place(position);
        rest_ = Mode::stopped;
        return Error::ok;
    }
    // Plays at the normal speed only.
    Error play(const PlayRange& range) override {
        if (range.speed != 1000) return Error::unsupported_function;
        halt();
        std::lock_guard lock(mutex_);
        return begin(range);
    }
    Error stop() override { return halt_as(Mode::stopped); }
    Error pause() override { return halt_as(Mode::paused); }
    bool running() const override {
        std::lock_guard lock(mutex_);
        return playing_;
    }
    Mode mode() const override {
        std::lock_guard lock(mutex_);
        return playing_ ? Mode::playing : rest_;
    }

protected:
    // With the lock held and no play running: moves to the position (cut to
    // the length), or starts playing through start().
    virtual void place(std::uint32_t position) = 0;
    virtual Error begin(const PlayRange& range) = 0;

    // Ends a play and waits for its thread; the caller must not hold the
    // lock. A subclass's destructor calls it while its members still live.
    void halt() {
        if (!player_.joinable()) return;
        player_.request_stop();
        player_.join();
    }
    Error halt_as(Mode mode) {
        halt();
        std::lock_guard lock(mutex_);
        rest_ = mode;
        return Error::ok;
    }
    // With the lock held: the thread plays until it clears playing_.
    template <class Body>
    void start(Body&& body) {
        playing_ = true;
        player_ = std::jthread(std::forward<Body>(body));
    }

    mutable std::mutex mutex_;
    Mode rest_ = Mode::stopped;
    bool playing_ = false;

private:
    std::jthread player_;
};

struct Opened {
    std::unique_ptr<Device> device;
    Error error = Error::ok;
};

Opened open_sequencer(const std::filesystem::path& file);
Opened open_cd();
Opened open_vcr();

// The video devices decode with FFmpeg, whose libraries are many: they live
// in a module of their own beside this library, loaded when the first one
// opens, which exports this entry.
inline constexpr const char* video_module_file = "libtrvvideodevice.so";
inline constexpr const char* video_module_entry = "trvOpenVideoDevice";
using OpenVideoDevice = void (*)(const OpenParams* params, Opened* opened);

}  // namespace platform::media::detail
