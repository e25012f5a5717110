#include "viewer_run.h"

#include <cstdlib>

#include "headless/platform_record.h"
#include "main/decoder_state.h"
#include "main/run.h"
#include "parse/input.h"

int record_platform_run(const std::vector<std::string>& arguments) {
    std::vector<std::string> copies;
    copies.push_back("mirano");
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : copies) argv.push_back(s.data());
    argv.push_back(nullptr);
    init_state();
    try {
        run_viewer(static_cast<int>(copies.size()), argv.data());
    } catch (const run_stopped& stop) {
        // A run that ended early leaves its file and its strip planes behind.
        input_close();
        for (auto& plane : decoder_state.rows) {
            std::free(plane[0]);
            plane[0] = nullptr;
        }
        return stop.code;
    }
    return -1;  // not reached: run_viewer always ends in platform_exit
}
