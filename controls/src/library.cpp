// Library lifecycle, the class registry and the shared drawing objects.

#include <QApplication>

#include <map>
#include <mutex>
#include <string>

#include "drawing.h"
#include "kcl32.h"

namespace kcl {
namespace {

// One mutex guards all of this state. use_count counts kclInit calls not yet matched by kclExit,
// kit is set only between them, and std::less<> lets lookups take a string_view without building a
// string.
struct LibraryState {
    std::mutex mutex;
    int use_count = 0;
    std::shared_ptr<const detail::DrawingKit> kit;
    std::map<std::string, ControlFactory, std::less<>> classes;
};

// This function-local static is initialised once, on first call.
LibraryState& library() {
    static LibraryState state;
    return state;
}

template <typename ControlType>
ControlFactory factoryOf() {
    return [](QWidget& parent, int identifier, std::uint32_t style) -> Control* {
        return new ControlType(&parent, identifier, style);  // owned by parent
    };
}

// The caller must hold the mutex. try_emplace keeps the first factory for a name and answers false
// for a repeat.
bool registerLocked(LibraryState& state, std::string_view name, ControlFactory factory) {
    return state.classes.try_emplace(std::string(name), std::move(factory)).second;
}

// Only a widget application counts; a plain QCoreApplication or QGuiApplication is refused.
bool applicationRuns() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

bool registerClass(std::string_view name, ControlFactory factory) {
    if (name.empty() || !factory) return false;
    LibraryState& state = library();
    const std::scoped_lock lock(state.mutex);
    return registerLocked(state, name, std::move(factory));
}

bool isClassRegistered(std::string_view name) {
    LibraryState& state = library();
    const std::scoped_lock lock(state.mutex);
    return state.classes.contains(name);
}

// The factory is copied under the lock and called after the lock is released, so a constructor
// that takes the library mutex cannot deadlock on it.
Control* createControl(std::string_view name, QWidget& parent, int identifier, std::uint32_t style) {
    ControlFactory factory;
    {
        LibraryState& state = library();
        const std::scoped_lock lock(state.mutex);
        const auto found = state.classes.find(name);
        if (found == state.classes.end()) return nullptr;
        factory = found->second;
    }
    return factory(parent, identifier, style);
}

int useCount() {
    LibraryState& state = library();
    const std::scoped_lock lock(state.mutex);
    return state.use_count;
}

bool sharedDrawingObjectsAlive() {
    LibraryState& state = library();
    const std::scoped_lock lock(state.mutex);
    return state.kit != nullptr;
}

namespace detail {

// Outside the span between init and exit, each caller builds a private kit. That kit is not
// stored, so it lives only while its holders keep it.
std::shared_ptr<const DrawingKit> acquireDrawingKit() {
    {
        LibraryState& state = library();
        const std::scoped_lock lock(state.mutex);
        if (state.kit) return state.kit;
    }
    return buildDrawingKit();
}

}  // namespace detail
}  // namespace kcl

// Returns 0 without a widget application or when pixmaps cannot be made. The shared kit is built
// once and kept across repeated calls, and re-registering the built-in classes leaves existing
// names untouched.
std::int32_t kclInit(void) {
    using namespace kcl;
    if (!applicationRuns()) return 0;
    LibraryState& state = library();
    const std::scoped_lock lock(state.mutex);
    if (!state.kit) {
        auto kit = detail::buildDrawingKit();
        if (!kit->complete()) return 0;
        state.kit = std::move(kit);
    }
    registerLocked(state, knob_class, factoryOf<Knob>());
    registerLocked(state, slider_class, factoryOf<Slider>());
    registerLocked(state, bargraph_class, factoryOf<Bargraph>());
    ++state.use_count;
    return 1;
}

// Unmatched calls are ignored. The last call drops the library's reference to the kit, while
// controls holding the kit keep theirs; registered classes stay.
void kclExit(void) {
    kcl::LibraryState& state = kcl::library();
    const std::scoped_lock lock(state.mutex);
    if (state.use_count == 0) return;
    if (--state.use_count == 0) state.kit.reset();
}

std::int32_t kclVersion(void) { return kcl::version; }
