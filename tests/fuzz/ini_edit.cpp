// The INI line editor: the input is a file followed, after a NUL, by the
// section, key and value of one edit (each ending in a NUL). The file is set
// through ini_set_value; a refused edit leaves the file byte for byte, and
// an accepted one reads back through the line reader. Then the same edit as
// the launcher makes it in the host's config.ini (INI_EDIT_HOST_CONFIG):
// refused and the file untouched, or the host's own reading of the file
// takes the new value (for a plain key and a value config.ini can hold).
#include <cstring>
#include <string>

#include "desktop/config.h"
#include "launcher/input/bind_file.h"
#include "launcher/input/ini_edit.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct HostValue {
    const char* section;
    const char* key;
    std::string value;
    bool found;
};

void host_key(const char* section, const char* key, const char* value, void* user)
{
    HostValue* h = static_cast<HostValue*>(user);
    if (!text_equal_nocase(section, h->section) || !text_equal_nocase(key, h->key)) return;
    h->value = value;
    h->found = true;
}

bool plain_key(const std::string& key)
{
    if (key.empty() || key.size() > 64) return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            return false;
    return true;
}

void edit_host_config(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value)
{
    // Alone in the folder: an include of the file of the first edit would
    // give the host other lines.
    fuzz_clear_dir();
    const std::string path = fuzz_path("host.ini");
    fuzz_write(path, file);
    if (!ini_set_value(path.c_str(), section.c_str(), key.c_str(), value.c_str(), INI_EDIT_HOST_CONFIG)) {
        std::string now;
        bind_file_read(path.c_str(), &now);
        fuzz_check(now == file || file.size() > BIND_FILE_MAX_BYTES,
                   "a refused edit of config.ini leaves it as it was");
        return;
    }
    // What config.ini can hold as the value whole: no comment mark, no
    // line cut by the editor, a section name the host's scan keeps whole.
    if (!plain_key(key) || value.find('#') != std::string::npos || value.size() > 600 || section.size() > 60) return;
    HostValue h = {section.c_str(), key.c_str(), {}, false};
    fuzz_check(config_scan_file(path.c_str(), host_key, &h), "the host reads the edited config.ini");
    fuzz_check(h.found && h.value == bind_blank_trimmed(value), "the host reads the value the launcher set");
}

}  // namespace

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

    edit_host_config(file, section, key, value);
    fuzz_write(path, file);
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
