// Input scripts (--script): a run without a player. The file is read once at
// start-up into a list of entries that press buttons for counted frames,
// poke work RAM, load save-state slots, reset the console, wait for a
// work-RAM value ("until", failing the run after a time-out), write state
// dumps, switch Turbo and quit. The main loop steps it once per guest frame.
//
// A script that cannot be opened, or any malformed line, is refused as a
// whole: script_load prints what is wrong and where and returns false, and
// the run ends with exit code 2. Only a timed-out "until" ends it with 3.
#pragma once
#include <cstdint>

enum : uint32_t {
    SCRIPT_KIND_LOADSTATE = 0x80000000u,  // slot in bits 0-3
    SCRIPT_KIND_POKE = 0x40000000u,
    SCRIPT_KIND_FORCEPOKE = 0x20000000u,
    SCRIPT_KIND_RESET = 0x10000000u,
    SCRIPT_KIND_UNTIL = 0x08000000u,
    SCRIPT_KIND_DUMP = 0x04000000u,
    SCRIPT_KIND_QUIT = 0x02000000u,
    SCRIPT_KIND_TURBO = 0x01000000u,      // bit 0: on
    SCRIPT_KIND_MASK = 0xFF000000u,
};

enum : int32_t {
    SCRIPT_LINE_MAX = 255,         // characters of one line, without the line feed
    SCRIPT_POKE_MAX_BYTES = 127,   // 255 hex digits at most
    SCRIPT_DEFAULT_TIMEOUT = 36000,
    SCRIPT_NAME_MAX = 63,
};

struct ScriptEntry {
    uint32_t kind;       // press: the joypad mask, no kind bit; else one kind bit
    int32_t count;       // frames the entry acts on
    int32_t wait;        // frames to wait before it
    uint32_t address;    // work-RAM offset
    uint8_t bytes[SCRIPT_POKE_MAX_BYTES + 1];
    int32_t length;
    uint8_t width;       // until: 1 or 2
    bool negate;         // until: "!="
    uint16_t value;
    int32_t timeout;
    int32_t waited;
    char name[SCRIPT_NAME_MAX + 1];
};

// Parses the file. False (with the message on stderr) when it cannot be
// opened or a line is malformed; nothing of it is kept then.
bool script_load(const char* path);
// One frame of the script: the joypad mask to OR into this frame's input.
uint32_t script_step();
// Writes every force-poke into work RAM.
void script_apply_pokes();
// 0 for an empty text, an unknown name (with a message) or a bad part.
uint32_t script_parse_buttons(const char* text);

bool script_active();        // a script was loaded
bool script_quit();          // the script ended the run (quit or time-out)
bool script_timed_out();     // an "until" timed out
// Bit 0: a press line uses player 1, bit 1: player 2.
uint32_t script_players_used();
int script_entry_count();
const ScriptEntry* script_entry(int index);

// Forgets the script and its force-pokes (tests).
void script_reset();
