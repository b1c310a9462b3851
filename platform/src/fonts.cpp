/*
 * Keeps a process-wide, case-insensitive reference count of added font resource names. Each
 * successful add_resource raises the count and each remove_resource lowers it; a name stays added
 * until the count reaches zero. fail_adds lets tests make every add fail.
 */
#include "platform/fonts.h"

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

namespace platform::fonts {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, unsigned> references;  // by upper-case name
};

Registry& registry() {
    static Registry r;
    return r;
}

// When set, add_resource refuses every name without touching the registry.
std::atomic<bool> adds_fail{false};

std::string key_of(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

bool add_resource(std::string_view name) {
    if (name.empty() || adds_fail) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Adding the same name again only raises its count.
    ++r.references[key_of(name)];
    return true;
}

bool remove_resource(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.references.find(key_of(name));
    if (it == r.references.end()) return false;
    // The entry is erased at zero, so is_added reports a name only while at least one add is still
    // unmatched.
    if (--it->second == 0) r.references.erase(it);
    return true;
}

bool is_added(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.references.contains(key_of(name));
}

void fail_adds(bool fail) { adds_fail = fail; }

}  // namespace platform::fonts
