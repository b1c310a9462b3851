// Sound files from outside: the format probe and a whole registration
// (working copies, resampling, float conversion) must give codes, never
// crash, hang or read outside their buffers.

#include "fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::open_engine_once();
    std::string path = fuzz::write_input("input.wav", data, size);
    TrvPcmFormat format{};
    trvWaveFileFormat(path.c_str(), &format);
    std::uint32_t sound = 0;
    if (trvRegisterWave(path.c_str(), &sound) == 0) trvUnRegisterWave(sound);
    return 0;
}
