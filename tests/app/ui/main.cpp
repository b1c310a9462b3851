// Runs every test class; with a class name as the first argument only that
// class, with the arguments after the name (test functions, Qt Test options).

#include <QApplication>

#include <array>
#include <string_view>
#include <vector>

#include "test_suites.h"

namespace {

// Each entry pairs the class name accepted as the first argument with the function that runs that
// class.
struct Suite {
    std::string_view name;
    int (*run)(int argc, char** argv);
};

constexpr std::array suites{
    Suite{"ApplicationTest", run_application_tests},
    Suite{"EditCommandsTest", run_edit_command_tests},
    Suite{"ElementEditorTest", run_element_editor_tests},
    Suite{"ElementListTest", run_element_list_tests},
    Suite{"FileCommandsTest", run_file_command_tests},
    Suite{"OptionDialogsTest", run_option_dialog_tests},
    Suite{"GridPaneTest", run_grid_pane_tests},
    Suite{"GridToolsTest", run_grid_tools_tests},
    Suite{"MarkersPaneTest", run_markers_pane_tests},
    Suite{"PlaybackTest", run_playback_tests},
    Suite{"ProjectCommandsTest", run_project_command_tests},
    Suite{"ToolbarPaneTest", run_toolbar_pane_tests},
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Fixing the logical DPI at 96 keeps fonts and the pixel positions the grid tests rely on the
    // same on any display.
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    if (argc > 1)
        for (const Suite& suite : suites)
            if (suite.name == argv[1]) {
                // The new argument list is the program name followed by everything after the class
                // name, so qExec never sees the class name.
                std::vector<char*> args{argv[0]};
                args.insert(args.end(), argv + 2, argv + argc);
                return suite.run(static_cast<int>(args.size()), args.data());
            }
    int failed = 0;
    // Each suite returns its number of failures; the sum is the exit code. An unknown first
    // argument falls through here and is passed on to every suite.
    for (const Suite& suite : suites) failed += suite.run(argc, argv);
    return failed;
}
