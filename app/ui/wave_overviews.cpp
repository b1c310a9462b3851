/*
 * Caches wave overviews per sound and reads missing ones on worker threads. find starts a reading
 * and returns null until it finishes; then ready is emitted and a later find returns the overview.
 */
#include "ui/wave_overviews.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>

#include "trvmix32.h"

namespace ui {
namespace {

std::string path_of(const TrvSoundRecord& record) {
    // strnlen stops at the end of the array, so a name with no terminator is taken whole.
    return {record.working_path, strnlen(record.working_path, sizeof record.working_path)};
}

}  // namespace

WaveOverviews::WaveOverviews(QObject* parent) : QObject(parent) {}

WaveOverviews::~WaveOverviews() {
    // Every unfinished reading is waited for before the entries go.
    for (auto& [sound, entry] : entries_)
        if (entry.reading) entry.reading->waitForFinished();
}

const core::WaveOverview* WaveOverviews::find(std::uint32_t sound) {
    auto it = entries_.find(sound);
    // A finished overview is returned, and a reading under way returns null without starting
    // another.
    if (it != entries_.end() && (it->second.overview || it->second.reading)) return it->second.overview.get();
    const auto record = core::sound_record(sound);
    if (!record) return nullptr;
    Entry& entry = entries_[sound];
    entry.path = path_of(*record);
    // The record is captured by value, so the worker does not touch the entry.
    startReading(sound, entry, *record);
    return nullptr;
}

void WaveOverviews::startReading(std::uint32_t sound, Entry& entry, const TrvSoundRecord& record) {
    entry.reading = std::make_unique<QFutureWatcher<core::WaveOverview>>();
    connect(entry.reading.get(), &QFutureWatcherBase::finished, this, [this, sound] {
        auto it = entries_.find(sound);
        // The handler does nothing if the entry was erased meanwhile.
        if (it == entries_.end() || !it->second.reading) return;
        it->second.overview = std::make_shared<const core::WaveOverview>(it->second.reading->result());
        // The watcher is freed later rather than here because its own signal is still being
        // delivered.
        it->second.reading.release()->deleteLater();
        Q_EMIT ready();
    });
    entry.reading->setFuture(QtConcurrent::run([record] { return core::read_wave_overview(record); }));
}

void WaveOverviews::forgetUnregistered() {
    // An entry is dropped when its sound is no longer registered or its path changed, so the next
    // find reads it again.
    std::erase_if(entries_, [](auto& item) {
        auto& [sound, entry] = item;
        const auto record = core::sound_record(sound);
        // A reading under way finishes on its own copy of the record.
        return !record || path_of(*record) != entry.path;
    });
}

void WaveOverviews::waitForAll() {
    for (auto& [sound, entry] : entries_) {
        if (!entry.reading) continue;
        entry.reading->waitForFinished();
        // The finished signal arrives as a posted event; delivering it here stores the overview
        // before this returns.
        QCoreApplication::sendPostedEvents(entry.reading.get());
    }
}

}  // namespace ui
