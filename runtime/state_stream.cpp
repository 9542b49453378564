#include "runtime/state_stream.h"

#include <cstring>

static void mem_transfer(StateStream* s, void* data, uint64_t size)
{
    if (s->error) return;
    if (s->pos > s->capacity || size > s->capacity - s->pos) {
        if (s->write && !s->base) { s->pos += size; return; }   // counting only
        s->error = 1;
        return;
    }
    if (s->base) {
        if (s->write) std::memcpy(s->base + s->pos, data, size);
        else std::memcpy(data, s->base + s->pos, size);
    }
    s->pos += size;
}

static bool mem_peek(StateStream* s, uint64_t offset, void* out, uint64_t size)
{
    if (!s->base || s->pos > s->capacity || offset > s->capacity - s->pos || size > s->capacity - s->pos - offset)
        return false;
    std::memcpy(out, s->base + s->pos + offset, size);
    return true;
}

void state_stream_mem_init(StateStream* s, uint8_t* base, uint64_t capacity, bool write)
{
    std::memset(s, 0, sizeof *s);
    s->transfer = mem_transfer;
    s->peek = write ? nullptr : mem_peek;
    s->base = base;
    s->capacity = base ? capacity : (write ? ~0ull : 0);
    s->write = write ? 1 : 0;
}
