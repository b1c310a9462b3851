#pragma once

// The overviews of the registered sounds, each read once on a worker thread
// and kept until its sound goes. Asking for one that is not ready starts its
// reading and answers nothing; `ready` tells when it has come.

#include <QFutureWatcher>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/wave_overview.h"

namespace ui {

class WaveOverviews : public QObject {
    Q_OBJECT
public:
    explicit WaveOverviews(QObject* parent = nullptr);
    ~WaveOverviews() override;

    // The overview of a sound, nullptr while it is being read or when the
    // handle names no sound.
    const core::WaveOverview* find(std::uint32_t sound);
    // Drops what belongs to sounds no longer registered.
    void forgetUnregistered();
    // Waits for every reading under way (tests, shutdown).
    void waitForAll();

Q_SIGNALS:
    void ready();

private:
    struct Entry {
        std::string path;  // a handle used again for another file reads again
        std::unique_ptr<QFutureWatcher<core::WaveOverview>> reading;
        std::shared_ptr<const core::WaveOverview> overview;
    };
    void startReading(std::uint32_t sound, Entry& entry, const TrvSoundRecord& record);

    std::map<std::uint32_t, Entry> entries_;
};

}  // namespace ui
