// launcher-window.ini: the input is the file. A size is read only when both
// values are whole numbers in range; a written size reads back.
#include <string>

#include "launcher/oui.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path("launcher-window.ini");
    fuzz_write(path, data, size);
    int w = -1, h = -1;
    if (oui_read_window_ini(path.c_str(), &w, &h)) {
        fuzz_check(w >= 200 && w <= 16384 && h >= 200 && h <= 16384, "a size read is in range");
        fuzz_check(oui_write_window_ini(path.c_str(), w, h), "a size read can be written");
        int w2 = -1, h2 = -1;
        fuzz_check(oui_read_window_ini(path.c_str(), &w2, &h2) && w2 == w && h2 == h, "a written size reads back");
    }
    const std::string text((const char*)data, size);
    int d = oui_parse_window_dimension(text.c_str());
    fuzz_check(d == 0 || (d >= 200 && d <= 16384), "a dimension is 0 or in range");
    return 0;
}
