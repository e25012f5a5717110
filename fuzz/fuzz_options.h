// The command line that a fuzz input's first byte stands for, shared by the
// fuzz target, the corpus maker and the regression replays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// byte % 5: output mode 0, 1, 2, 3, 8; (byte / 5) % 6: info level 0..5;
// byte / 30 (0..8) the clear mode and offset: 0..5 never clear (clearing
// the whole screen costs far more than decoding a small picture), with six
// offsets; 6, 7, 8 clear modes 1, 2, 1 with offsets 0, 200, -77.
inline std::vector<std::string> fuzz_arguments(uint8_t byte) {
    static const char* const modes[] = {"-m0", "-m1", "-m2", "-m3", "-m8"};
    static const char* const offsets[] = {"-o0", "-o200", "-o-77", "-o48", "-o32767", "-o-1"};
    static const char* const clears[] = {"-c1", "-c2", "-c1"};
    const int rest = byte / 30;
    std::vector<std::string> arguments{modes[byte % 5], "-i" + std::to_string(byte / 5 % 6)};
    if (rest < 6) {
        arguments.push_back("-c0");
        arguments.push_back(offsets[rest]);
    } else {
        arguments.push_back(clears[rest - 6]);
        arguments.push_back(offsets[rest - 6]);
    }
    return arguments;
}

// The first byte for mode index 0..4 (0, 1, 2, 3, 8), info level 0..5 and
// setting 0..8 as above (setting 8 reaches info levels up to 3 only).
inline uint8_t fuzz_option_byte(int mode_index, int info_level, int setting) {
    return static_cast<uint8_t>(mode_index + 5 * info_level + 30 * setting);
}
