#pragma once

#include <cstdint>

void parse_jpeg();
int16_t next_marker();
uint16_t read_length();
uint16_t get_be16(const uint8_t* p);
// The segment read rule: reads the parameter bytes into seg_buf and
// returns their count L, or ends the run with the handler's messages.
uint16_t read_segment(const char* too_long_message, const char* cut_off_message);
void skip_segment();

void read_sof0();
int16_t find_component(int16_t id);
void read_sos();
void read_dqt();
void read_dri();
void read_dnl();
void read_app0();
void read_com();
