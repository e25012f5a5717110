// Standard output as the way out of the report, shared by every program's
// platform: a report that cannot be written (a full disk, a device error, a
// closed standard output) is not lost in silence but ends the run with a
// line on standard error and an exit code of its own.
#pragma once

// Exit code of every program whose output could not be written: the report
// on standard output, or mirano-shot's picture. Apart from the viewer's own
// codes (0-4), so a script can tell the two apart.
constexpr int EXIT_OUTPUT_FAILED = 5;

// The reason the first write to standard output failed, or 0: the one
// variable of the report's way out, kept beside its functions
// (report_output.cpp) rather than in decoder_state, which its header says.
extern int report_output_error;

// Called before the program opens any file. A closed standard output gets
// /dev/null in its place: otherwise the next file opened (the JPEG, the
// terminal) would become standard output. A reader that closes its pipe
// ends no run by SIGPIPE from then on (see report_output_exit_code).
void report_output_start();

// After a write or flush of standard output that failed; the first reason
// is the one reported.
void report_output_note_failure();

void report_output_flush();

// Before a read of the input (descriptor fd) that may wait: when the input
// holds nothing yet (a pipe, a slow device; a regular file always holds
// its bytes), the report so far goes out, so that its reader sees each
// line as soon as the bytes behind it have come. True when the read waits.
bool report_output_before_wait(int fd);

// The exit code for a run that ends with `code`, standard output flushed.
// A report that could not be written is said on standard error; a run that
// would have ended in success then ends with EXIT_OUTPUT_FAILED, while a
// run that failed keeps the code of its failure, which says more. A reader
// that closed its pipe wanted no more, which is no failure.
int report_output_exit_code(int code);
