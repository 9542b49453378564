// The game password a title keeps in its save file (the 22-byte record) or
// in a text file. Input layout: i32 offset of the record, i32 smallest file
// size, then the save file; the same bytes are also the text file. The
// password is read from both, a new one written, and read back.
#include <cstring>
#include <string>

#include "launcher/media/battery_import.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader r = {data, size, 0};
    const int32_t offset = r.i32() % (1 << 20), min_size = r.i32() % (1 << 20);
    const std::string file = r.rest();
    const std::string save = fuzz_path("game.srm"), text = fuzz_path("password.txt");
    fuzz_write(save, file);
    fuzz_write(text, file);

    GamePasswordPlace in_save = {save.c_str(), nullptr, min_size, offset};
    GamePasswordPlace in_text = {nullptr, text.c_str(), min_size, offset};
    char shown[64];
    for (const GamePasswordPlace* place : {&in_save, &in_text}) {
        std::memset(shown, 'X', sizeof shown);
        game_password_read(place, shown, sizeof shown);
        fuzz_check(std::memchr(shown, 0, sizeof shown) != nullptr, "the password text ends");
        uint8_t digits[GAME_PASSWORD_DIGITS];
        // A record is shown only when it checks; a text line is shown as
        // the title wrote it.
        if (shown[0] && place == &in_save) fuzz_check(game_password_parse(shown, digits), "a shown record parses");
    }
    uint8_t digits[GAME_PASSWORD_DIGITS];
    if (game_password_parse(file.c_str(), digits)) {
        char formatted[32];
        game_password_format(digits, formatted, sizeof formatted);
        game_password_check_byte(digits);
    }
    const char* next = "1234-5678-8765";
    if (game_password_write(&in_save, next)) {
        game_password_read(&in_save, shown, sizeof shown);
        fuzz_check(std::strcmp(shown, "1234-5678-8765") == 0, "a written password reads back");
    }
    if (game_password_write(&in_text, next)) {
        game_password_read(&in_text, shown, sizeof shown);
        fuzz_check(std::strcmp(shown, "1234-5678-8765") == 0, "a written password line reads back");
    }
    return 0;
}
