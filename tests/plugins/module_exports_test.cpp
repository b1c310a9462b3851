// The dialog procedures every plug-in module exports by name beside its entry
// points.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "fx_exports.h"
#include "platform/modules.h"
#include "platform/windows.h"

namespace fxtest {
namespace {

namespace win = platform::windows;

// Each of these ten modules is loaded from the bin folder and must export all five procedures
// below.
constexpr std::array<const char*, 10> module_files{
    "reverbE.K3P",  "equalizerE.K3P", "bandpassE.K3P",  "compressorE.K3P",   "vibratoE.K3P",
    "ensembleE.K3P", "noisegateE.K3P", "tapeechoE.K3P", "stereodelayE.K3P", "panmoverE.K3P"};
constexpr std::array<const char*, 5> procedure_names{"TRVFXWD", "ValDlgProc", "ValTypeInProc", "PstDlgProc",
                                                     "ButtonWinProc"};

// With no dialog open, a procedure has no window of its own: whatever it is
// given, it answers 0 and touches nothing.
TEST(ModuleExports, EveryModuleHasTheFiveDialogProceduresAndTheyIgnoreForeignWindows) {
    // This window's own procedure answers 7, so a 7 from a plug-in procedure would show the call
    // reached it. It must also still exist after every module has been freed.
    const win::Hwnd foreign = win::create([](win::Hwnd, std::uint32_t, win::WParam, win::LParam) { return 7; });
    for (const char* file : module_files) {
        SCOPED_TRACE(file);
        const platform::modules::Module module = platform::modules::load(std::string(TRV_BIN_DIR) + "/" + file);
        ASSERT_NE(module, 0u);
        std::set<void*> addresses;
        for (const char* name : procedure_names) {
            auto* procedure = reinterpret_cast<fx::DialogProcedure*>(platform::modules::symbol(module, name));
            ASSERT_NE(procedure, nullptr) << name;
            addresses.insert(reinterpret_cast<void*>(procedure));
            // Three handles: null, the foreign window and an arbitrary value. All three, with each
            // of the three messages, must yield 0.
            for (const win::Hwnd window : {win::Hwnd{0}, foreign, win::Hwnd{0xDEADBEEF}}) {
                EXPECT_EQ(procedure(window, 1280, 1, 0), 0) << name;
                EXPECT_EQ(procedure(window, win::msg_command, 1, 0), 0) << name;
                EXPECT_EQ(procedure(window, 0x0014, 0, 0), 0) << name;
            }
        }
        // The set keeps only distinct addresses, so two names resolving to one procedure would
        // shrink it below five.
        EXPECT_EQ(addresses.size(), procedure_names.size()) << "five procedures of their own";
        // Each module must unload successfully before the next one is loaded.
        EXPECT_TRUE(platform::modules::free(module));
    }
    EXPECT_TRUE(win::exists(foreign));
    win::destroy(foreign);
}

}  // namespace
}  // namespace fxtest
