// mirano-shot OUT.png [options] file
// Runs the viewer exactly as mirano does, on the simulated board and with
// no terminal, and saves what the board shows at the end as OUT.png.

#include <cstdio>
#include <vector>

#include "main/run.h"
#include "headless/platform_headless.h"
#include "platform/option_hint.h"
#include "platform/report_output.h"

int main(int argc, char** argv) {
    report_output_start();
    // An output name that looks like an option is a forgotten OUT.png:
    // saving to a file named "-m0" would surprise everyone.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: mirano-shot OUT.png [options] file\n");
        return 2;
    }
    headless_png_path = argv[1];
    std::vector<char*> viewer_args;
    viewer_args.push_back(argv[0]);
    for (int i = 2; i < argc; ++i) viewer_args.push_back(argv[i]);
    viewer_args.push_back(nullptr);
    hint_foreign_option(static_cast<int>(viewer_args.size()) - 1, viewer_args.data());
    run_viewer(static_cast<int>(viewer_args.size()) - 1, viewer_args.data());
}
