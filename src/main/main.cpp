/*
 * Hands the command line to run_viewer; should that return, the exit status is 0.
 */
#include "main/run.h"

int main(int argc, char** argv) {
    run_viewer(argc, argv);
}
