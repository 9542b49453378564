// A flat 24-bit test bus for the 65816 core: sparse memory whose unset bytes
// read as a junk pattern (so a read from the wrong address shows), a log of
// every write in order, and optional 16-bit callbacks that record what the
// core offered them.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/cpu65816.h"

struct TestMem {
    uint32_t addr;
    uint8_t value;
    bool operator==(const TestMem& o) const { return addr == o.addr && value == o.value; }
};

struct TestCall16 {
    uint32_t lo, hi;
    uint16_t value;
    bool write, high_first;
};

struct TestBus {
    std::unordered_map<uint32_t, uint8_t> mem;
    std::vector<TestMem> writes;
    std::vector<uint32_t> reads;
    std::vector<TestCall16> calls16;
    bool accept16 = false; // the 16-bit callbacks handle what they are offered

    static uint8_t junk(uint32_t a) { return (uint8_t)(a * 7 + 3 + (a >> 8) * 13 + (a >> 16)); }

    uint8_t peek(uint32_t a) const
    {
        auto it = mem.find(a & 0xFFFFFF);
        return it == mem.end() ? junk(a & 0xFFFFFF) : it->second;
    }
    void poke(uint32_t a, uint8_t v) { mem[a & 0xFFFFFF] = v; }
    void poke16(uint32_t a, uint16_t v)
    {
        poke(a, (uint8_t)v);
        poke(a + 1, (uint8_t)(v >> 8));
    }
    void load(uint32_t a, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); i++) poke(a + (uint32_t)i, bytes[i]);
    }

    static uint8_t cb_read8(void* ctx, uint32_t a)
    {
        auto* b = (TestBus*)ctx;
        b->reads.push_back(a);
        return b->peek(a);
    }
    static void cb_write8(void* ctx, uint32_t a, uint8_t v)
    {
        auto* b = (TestBus*)ctx;
        b->writes.push_back({a, v});
        b->mem[a] = v;
    }
    static bool cb_read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out)
    {
        auto* b = (TestBus*)ctx;
        uint16_t v = (uint16_t)(b->peek(lo) | b->peek(hi) << 8);
        b->calls16.push_back({lo, hi, v, false, false});
        if (!b->accept16) return false;
        *out = v;
        return true;
    }
    static bool cb_write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t v, bool high_first)
    {
        auto* b = (TestBus*)ctx;
        b->calls16.push_back({lo, hi, v, true, high_first});
        if (!b->accept16) return false;
        b->mem[lo] = (uint8_t)v;
        b->mem[hi] = (uint8_t)(v >> 8);
        return true;
    }

    // A CPU wired to this bus, registers zero, native mode with 8-bit
    // registers off (callers set what they need).
    Cpu65816 make_cpu(bool with16 = false)
    {
        Cpu65816 c = {};
        c.context = this;
        c.read8 = cb_read8;
        c.write8 = cb_write8;
        if (with16) {
            c.read16 = cb_read16;
            c.write16 = cb_write16;
        }
        return c;
    }
};

// Status bits.
enum : uint8_t {
    P_C = 0x01, P_Z = 0x02, P_I = 0x04, P_D = 0x08, P_X = 0x10, P_M = 0x20, P_V = 0x40, P_N = 0x80,
};
