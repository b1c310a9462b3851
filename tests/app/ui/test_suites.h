/*
 * Declares one entry point per window test class, each taking the program's command-line arguments
 * and returning its result, so a single test program can call them all.
 */
#pragma once

// The test classes of the program's windows, run by one test program.

int run_application_tests(int argc, char** argv);
int run_edit_command_tests(int argc, char** argv);
int run_element_editor_tests(int argc, char** argv);
int run_element_list_tests(int argc, char** argv);
int run_file_command_tests(int argc, char** argv);
int run_option_dialog_tests(int argc, char** argv);
int run_grid_pane_tests(int argc, char** argv);
int run_grid_tools_tests(int argc, char** argv);
int run_markers_pane_tests(int argc, char** argv);
int run_playback_tests(int argc, char** argv);
int run_project_command_tests(int argc, char** argv);
int run_toolbar_pane_tests(int argc, char** argv);
