/*
 * Passes the command line to hint_foreign_option, then to run_viewer, which never returns.
 */
#include "main/run.h"
#include "platform/option_hint.h"

int main(int argc, char** argv) {
    hint_foreign_option(argc, argv);
    run_viewer(argc, argv);
}
