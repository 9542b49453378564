/*
 * Moves saved state through a StateStream held in memory or in an open stdio file. An init
 * function clears the stream and installs its callbacks; serializers then call transfer field
 * after field, and each call continues where the last one ended. The first failure sets the error
 * flag, after which transfers do nothing and peeks return false, so the caller can check once at
 * the end.
 */
#include "runtime/state_stream.h"

#include <climits>
#include <cstring>

void statestream_mem_io(StateStream* s, void* data, uint64_t length)
{
    if (s->error) return;
    // Checked by subtraction first, so that pos + length below cannot wrap and pass the capacity
    // test.
    if (length > UINT64_MAX - s->pos) {
        s->error = 1;
        return;
    }
    if (!s->base) {
        // A save stream without a buffer counts what a save would need.
        if (s->write) s->pos += length;
        else if (length) s->error = 1;
        return;
    }
    if (s->pos + length > s->capacity) {
        s->error = 1;
        return;
    }
    if (length >= STATE_COMPARE_MIN && (!s->write || s->over_image)) {
        // A snapshot read back over the machine it came from, or written
        // over the one before it, finds most of a memory as it was.
        if (s->write) state_copy_changed(s->base + s->pos, data, (size_t)length);
        else state_copy_changed(data, s->base + s->pos, (size_t)length);
    } else if (length) {
        if (s->write) std::memcpy(s->base + s->pos, data, length);
        else std::memcpy(data, s->base + s->pos, length);
    }
    s->pos += length;
}

bool statestream_mem_peek(StateStream* s, uint64_t offset, void* out, uint64_t length)
{
    if (s->write || s->error || !s->base) return false;
    if (s->pos > s->capacity) return false;
    uint64_t left = s->capacity - s->pos;
    // Both tests avoid adding offset and length, whose sum could wrap. With 100 bytes left and
    // offset 40, a length of 70 is refused because only 60 remain.
    if (offset > left || length > left - offset) return false;
    if (length) std::memcpy(out, s->base + s->pos + offset, length);
    return true;
}

void state_stream_mem_init(StateStream* s, uint8_t* base, uint64_t capacity, bool write)
{
    // This also clears over_image, so a caller that wants comparing saves must set it after this
    // call.
    std::memset(s, 0, sizeof *s);
    s->transfer = statestream_mem_io;
    s->peek = write ? nullptr : statestream_mem_peek;
    s->base = base;
    s->capacity = base ? capacity : 0;
    s->write = write ? 1 : 0;
}

void statestream_file_io(StateStream* s, void* data, uint64_t length)
{
    if (s->error) return;
    if (!s->file) {
        s->error = 1;
        return;
    }
    if (length == 0) return;
    size_t n = s->write ? std::fwrite(data, 1, (size_t)length, s->file) : std::fread(data, 1, (size_t)length, s->file);
    if ((uint64_t)n != length) s->error = 1;
}

bool statestream_file_peek(StateStream* s, uint64_t offset, void* out, uint64_t length)
{
    if (s->write || s->error || !s->file) return false;
    long here = std::ftell(s->file);
    if (here < 0) return false;
    // fseek takes a long, which is 32 bits wide on some platforms, so targets beyond 2147483647
    // are refused.
    if (offset > (uint64_t)LONG_MAX || (uint64_t)here + offset > 2147483647ull) return false;
    if (std::fseek(s->file, (long)((uint64_t)here + offset), SEEK_SET) != 0) return false;
    size_t n = length ? std::fread(out, 1, (size_t)length, s->file) : 0;
    bool ok = (uint64_t)n == length;
    // The position is put back even after a short read, or the next transfer would start in the
    // wrong place.
    if (std::fseek(s->file, here, SEEK_SET) != 0) ok = false;
    return ok;
}

void state_stream_file_init(StateStream* s, FILE* f, bool write)
{
    std::memset(s, 0, sizeof *s);
    s->transfer = statestream_file_io;
    s->peek = write ? nullptr : statestream_file_peek;
    s->file = f;
    s->write = write ? 1 : 0;
}
