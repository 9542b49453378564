// Layer priority in every mode: any two planes (a background with a tile
// priority, or OBJ with a priority) overlap, and the one earlier in the
// console's front-to-back order must show, in both renderers.
#include <sstream>
#include <string>

#include "ppu_fixture.h"

namespace {

struct Plane {
    int layer; // 0-3 BG1-BG4, 4 OBJ
    int prio;  // -1: mode-7 BG1
};

struct ModeOrder {
    const char* name;
    uint8_t bgmode;
    const char* order; // front first: "O3" OBJ priority 3, "1h" BG1 high, "1" mode-7 BG1
};

const ModeOrder kOrders[] = {
    {"mode0", 0x00, "O3 1h 2h O2 1l 2l O1 3h 4h O0 3l 4l"},
    {"mode1", 0x01, "O3 1h 2h O2 1l 2l O1 3h O0 3l"},
    {"mode1_bg3_priority", 0x09, "3h O3 1h 2h O2 1l 2l O1 O0 3l"},
    {"mode2", 0x02, "O3 1h O2 2h O1 1l O0 2l"},
    {"mode3", 0x03, "O3 1h O2 2h O1 1l O0 2l"},
    {"mode4", 0x04, "O3 1h O2 2h O1 1l O0 2l"},
    {"mode5", 0x05, "O3 1h O2 2h O1 1l O0 2l"},
    {"mode6", 0x06, "O3 1h O2 O1 1l O0"},
    {"mode7", 0x07, "O3 O2 O1 1 O0"},
};

std::vector<Plane> parse(const char* order)
{
    std::vector<Plane> planes;
    std::istringstream in(order);
    std::string t;
    while (in >> t) {
        if (t[0] == 'O')
            planes.push_back({4, t[1] - '0'});
        else if (t.size() == 1)
            planes.push_back({t[0] - '1', -1});
        else
            planes.push_back({t[0] - '1', t[1] == 'h' ? 1 : 0});
    }
    return planes;
}

const int kBpp[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                        {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}};

struct PriorityTest : PpuFixture {
    // CGRAM index the plane's pixels use.
    int plane_index(int mode, const Plane& p)
    {
        if (p.layer == 4) return 0x80 + 5 * 16 + 1;
        int bpp = kBpp[mode][p.layer];
        if (bpp == 8) return 0x41;
        if (mode == 0) return p.layer * 32 + 4 + 1;
        if (bpp == 4) return (p.layer + 1) * 16 + 1;
        return (p.layer + 1) * 4 + 1;
    }

    void add_plane(int mode, const Plane& p)
    {
        if (p.layer == 4) {
            w(0x01, 0x03); // OBJ characters at $6000
            solid_tile(0x6000, 0, 4, 1);
            set_obj(0, 0, 0, 0, (5 << 1) | (p.prio << 4));
            return;
        }
        if (mode == 7) {
            for (int i = 0; i < 0x4000; i++) ppu->vram[i] = (uint16_t)((ppu->vram[i] & 0xFF00) | 1);
            for (int i = 0; i < 64; i++) ppu->vram[64 + i] = (uint16_t)((ppu->vram[64 + i] & 0x00FF) | (0x41 << 8));
            return;
        }
        int bpp = kBpp[mode][p.layer];
        uint32_t chr = 0x2000u + 0x1000u * (uint32_t)p.layer;
        int v = bpp == 8 ? 0x41 : 1;
        for (int t : {0, 1, 16, 17}) solid_tile(chr, t, bpp, v);
        int pal = mode == 0 ? 1 : p.layer + 1;
        if (bpp == 8) pal = 0;
        fill_map(0x400u * (uint32_t)p.layer, (uint16_t)((pal << 10) | (p.prio << 13)), 1024);
    }

    void configure(uint8_t bgmode)
    {
        identity_palette();
        hide_all_obj();
        w(0x00, 0x0F);
        w(0x05, bgmode);
        w(0x07, 0x00);
        w(0x08, 0x04);
        w(0x09, 0x08);
        w(0x0A, 0x0C);
        w(0x0B, 0x32);
        w(0x0C, 0x54);
        w16(0x1B, 0x0100); // mode 7 identity
        w16(0x1C, 0x0000);
        w16(0x1D, 0x0000);
        w16(0x1E, 0x0100);
    }
};

TEST_F(PriorityTest, FrontPlaneOfEveryPairShowsInBothRenderers)
{
    for (const ModeOrder& mo : kOrders) {
        std::vector<Plane> planes = parse(mo.order);
        int mode = mo.bgmode & 7;
        for (size_t i = 0; i < planes.size(); i++) {
            for (size_t j = i + 1; j < planes.size(); j++) {
                if (planes[i].layer == planes[j].layer) continue; // one tile or OBJ per pixel
                for (bool fast : {false, true}) {
                    ppu_reset(ppu);
                    configure(mo.bgmode);
                    add_plane(mode, planes[i]);
                    add_plane(mode, planes[j]);
                    w(0x2C, (uint8_t)((1 << planes[i].layer) | (1 << planes[j].layer)));
                    render(1, fast);
                    EXPECT_EQ(px(1, 3), ppu_expect_index(plane_index(mode, planes[i])))
                        << mo.name << " " << (fast ? "fast" : "per-pixel") << ": plane " << i << " over " << j;
                }
            }
        }
    }
}

// Every plane alone shows its colour and the backdrop shows where nothing is.
TEST_F(PriorityTest, SinglePlanesShowTheirColour)
{
    for (const ModeOrder& mo : kOrders) {
        int mode = mo.bgmode & 7;
        for (const Plane& p : parse(mo.order)) {
            for (bool fast : {false, true}) {
                ppu_reset(ppu);
                configure(mo.bgmode);
                add_plane(mode, p);
                w(0x2C, (uint8_t)(1 << p.layer));
                render(1, fast);
                EXPECT_EQ(px(1, 0), ppu_expect_index(plane_index(mode, p))) << mo.name << " layer " << p.layer;
            }
        }
    }
}

} // namespace
