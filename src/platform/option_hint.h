// A hint for the options of other programs. The viewer has its own short
// options and answers any other with its parameter error (exit code 2),
// also the --help, --version and -h that users try first; one English line
// on standard error then says where its options are told.
#pragma once

#include <cerrno>
#include <cstdio>

// A GNU long option (--help, --version, and a lone --), or -h or -v,
// upper or lower case, with anything after the letter: none of them is one
// of the viewer's options.
inline bool is_foreign_option(const char* argument) {
    if (argument[0] != '-') return false;
    const char c = argument[1];
    if (c == '-' || c == 'h' || c == 'H') return true;
    return (c == 'v' || c == 'V') && argument[2] == '\0';
}

// The first foreign option among the arguments, or nullptr.
inline const char* first_foreign_option(int argc, char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (is_foreign_option(argv[i])) return argv[i];
    }
    return nullptr;
}

inline void hint_foreign_option(int argc, char* const* argv) {
    const char* option = first_foreign_option(argc, argv);
    if (option == nullptr) return;
    std::fprintf(stderr, "%s: %s is no option of this viewer; its options: mirano '-?', man mirano\n",
                 program_invocation_short_name, option);
}
