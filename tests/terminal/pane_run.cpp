/*
 * Runs the viewer through the pane's shell and learns the outcome from files in the pane's
 * directory: a typed line records status and modes, and the wait and compare functions read them
 * back, so modes are compared only after the run's end.
 */
#include "pane_run.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "fixtures.h"

std::string put_sample(const tmux_pane& pane) {
    std::filesystem::copy_file(std::string(MIRANO_SOURCE_DIR) + "/samples/test-card.jpg",
                               pane.dir + "/test-card.jpg", std::filesystem::copy_options::overwrite_existing);
    return pane.dir;
}

namespace {

std::string record_line(const std::string& d) {
    // The echo comes first because the next command would overwrite $?. The rename comes last, so
    // once rc exists it is complete and after has been written.
    return "echo $? > " + d + "/rc.part; stty -g > " + d + "/after; mv " + d + "/rc.part " + d + "/rc";
}

}  // namespace

void start_viewer(const tmux_pane& pane, const std::string& arguments, const std::string& prefix) {
    const std::string& d = pane.dir;
    // The prefix is joined straight to the program's path, so a non-empty one must end in a space.
    type_line(pane, "cd " + d + " && stty -g > " + d + "/before; " + prefix + MIRANO_EXE + " " + arguments + "; " +
                        record_line(d));
}

void record_after_interrupt(const tmux_pane& pane) {
    // Sleeps at most 200 times 50 ms, about 10 seconds, then types the line even if bash is not
    // back.
    for (int i = 0; i < 200 && pane_format(pane, "#{pane_current_command}") != "bash"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    type_line(pane, record_line(pane.dir));
}

bool wait_for_bell(const tmux_pane& pane) { return wait_for_file(pane.dir + "/bell", 20); }

int wait_for_end(const tmux_pane& pane) {
    if (!wait_for_file(pane.dir + "/rc", 20)) return -1;
    return std::stoi(read_text_file(pane.dir + "/rc"));
}

bool modes_restored(const tmux_pane& pane) {
    std::string before = read_text_file(pane.dir + "/before");
    // An empty before means no modes were recorded, so two empty files do not count as restored.
    return !before.empty() && before == read_text_file(pane.dir + "/after");
}

std::string utf8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }
