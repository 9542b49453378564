// The code generator's progress lines ("--json-progress"): the input is the
// generator's output, split into lines as the driver reads them; every line
// reaches the progress callback as a fraction in 0..1 (or -1 for a text
// line) and a text, when it has one, that ends inside its field; a field
// read from a line is valid UTF-8, however the line cut or spelled it.
#include <cmath>
#include <cstring>
#include <string>

#include "codegen/codegen_state.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void progress(void* user, float fraction, const char* text)
{
    (void)user;
    fuzz_check(fraction == -1.0f || (fraction >= 0.0f && fraction <= 1.0f), "a fraction is in 0..1 or -1");
    // A phase without a message or name has no text (the job keeps its own).
    if (text) fuzz_check(std::strlen(text) < 4096, "a progress text is of a line's length");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string all((const char*)data, size);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find('\n', pos);
        std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        codegen_progress_line(line.c_str(), progress, nullptr);
        char field[64];
        codegen_json_string_field(line.c_str(), "message", field, sizeof field);
        fuzz_check(std::memchr(field, 0, sizeof field) != nullptr, "a field ends inside its buffer");
        fuzz_check(fuzz_utf8_valid(field), "a field is cut between characters");
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return 0;
}
