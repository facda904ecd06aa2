#pragma once
// One item of an option list: its position, the value the page hands on, and the text shown.

#include <cstdint>

struct ComboEntry
{
    int32_t index;
    int32_t value;
    char text[16];
};

// Same record with room for longer texts (SFC/SNES and NES/FC lists, the mapper-script list).
struct ComboEntry32
{
    int32_t index;
    int32_t value;
    char text[32];
};
