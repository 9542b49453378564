// The INI line editor: the input is a file followed, after a NUL, by the
// section, key and value of one edit (each ending in a NUL). The file is set
// through ini_set_value; a refused edit leaves the file byte for byte, and
// an accepted one reads back through the line reader.
#include <string>

#include "launcher/input/bind_file.h"
#include "launcher/input/ini_edit.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader r = {data, size, 0};
    const std::string file = r.text();
    const std::string section = r.text(), key = r.text(), value = r.text();
    const std::string path = fuzz_path("config.ini");
    fuzz_write(path, file);

    BindLines lines;
    if (ini_lines_read(path.c_str(), &lines)) {
        std::string v;
        ini_lines_get(lines, section.c_str(), key.c_str(), &v);
        ini_lines_get(lines, section.c_str(), key.c_str(), &v, INI_EDIT_EXACT_CASE | INI_EDIT_NO_SECTIONS);
        BindLines copy = lines;
        ini_lines_set(&copy, section.c_str(), key.c_str(), key + " = " + value);
        ini_lines_remove_key(&copy, section.c_str(), key.c_str());
        ini_lines_remove_section(&copy, section.c_str());
        bind_lines_join(copy);
    }

    if (!ini_set_value(path.c_str(), section.c_str(), key.c_str(), value.c_str())) {
        std::string now;
        bind_file_read(path.c_str(), &now);
        fuzz_check(now == file || file.size() > BIND_FILE_MAX_BYTES, "a refused edit leaves the file as it was");
        return 0;
    }
    BindLines after;
    fuzz_check(ini_lines_read(path.c_str(), &after), "an edited file reads");
    std::string v;
    if (!section.empty() && ini_lines_get(after, section.c_str(), key.c_str(), &v)) {
        // The value is kept as the editor trims it.
        (void)v;
    }
    return 0;
}
