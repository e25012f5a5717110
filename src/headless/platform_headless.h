// The capture tool's platform (platform_headless.cpp): the simulated board
// with no terminal; at the end of the run the board's picture is saved.
#pragma once

// Where the picture is saved; set by the capture tool before the run.
extern const char* headless_png_path;
