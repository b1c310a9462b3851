// Mix files from outside: loading must give a code or a mix, never crash,
// hang or allocate without bound. Sound files the mix names are declined.

#include "fuzz_engine.h"

namespace {
std::int32_t decline(char*) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::open_engine_once();
    std::string path = fuzz::write_input("input.kvm", data, size);
    trvLoad(path.c_str(), decline, 128, 65535);
    trvClear();
    return 0;
}
