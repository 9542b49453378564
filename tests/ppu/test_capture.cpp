// Layer captures, capture planes and the high-resolution mode-7 pass.
#include "test_wide_fixture.h"

namespace {

// The tests share one capture buffer, so a second call to capture() refills it and any layer set
// up earlier no longer has a picture of its own.
struct PpuCapture : WideFixture {
    std::vector<uint32_t> cap;

    void capture(int which, int x0, int x1, int y0, int y1, uint8_t flags, int pitch_pixels = 256)
    {
        // The filler is neither 0 nor an opaque colour, so a check for 0 passes only where the
        // renderer itself cleared the pixel.
        cap.assign((size_t)pitch_pixels * 224, 0xCDCDCDCD);
        // The PPU gets a bare pointer into the vector, so cap must not be resized while lines are
        // rendered.
        ppu->capture_out[which] = cap.data();
        ppu->capture_pitch[which] = (uint32_t)pitch_pixels * 4;
        ppu->capture_rect[which] = {(int16_t)x0, (int16_t)x1, (int16_t)y0, (int16_t)y1, flags, 0, 0};
    }
    // BG2 of mode 1: solid value-3 tiles in every even column, transparent
    // in the odd ones.
    void bg2_stripes()
    {
        solid_tile(0x2000, 1, 4, 3);
        // Map entries name tile 1 or tile 0 in turn, so pixels 0-7 are solid, 8-15 transparent,
        // and so on.
        for (int i = 0; i < 1024; i++) ppu->vram[0x1800 + i] = (uint16_t)((i & 1) ? 0 : 1);
        w(0x08, 0x18);
        w(0x0B, 0x20);
    }
};

TEST_F(PpuCapture, Bg2CaptureWithCutOutLeavesThePictureWithoutBg2)
{
    bg1_columns(false);
    bg2_stripes();
    mode1(0x01);
    render_frame(true);
    // A copy is needed because the next render_frame writes over the same frame.
    const std::vector<uint32_t> without_bg2 = frame;
    w(0x2C, 0x03);
    capture(1, 0, 256, 0, 224, PPU_CAPTURE_CUT);
    render_frame(true);
    EXPECT_EQ(frame, without_bg2);
    for (int line : {1, 100, 224})
        for (int x = 0; x < 256; x++) {
            // Captured pixels carry 0xFF in the top byte, which frame pixels lack; transparent
            // ones are 0 throughout.
            uint32_t expect = ((x >> 3) & 1) ? 0u : 0xFF000000u | ppu_expect_index(3);
            ASSERT_EQ(cap[(size_t)(line - 1) * 256 + x], expect) << line << " " << x;
        }

    // Without the cut-out flag BG2 stays in the picture as well.
    ppu->capture_rect[1].flags = 0;
    // BG1 is switched off here so that it cannot cover BG2 at x 0.
    w(0x2C, 0x02);
    render(7, true);
    EXPECT_EQ(px(7, 0), ppu_expect_index(3));
    EXPECT_EQ(cap[6 * 256], 0xFF000000u | ppu_expect_index(3));
}

TEST_F(PpuCapture, WiderCaptureBufferCentresScreenX0)
{
    bg1_columns(false);
    mode1(0x01);
    // The 64 extra pixels split evenly, so screen x 0 lands at column (320 - 256) / 2 = 32 and the
    // rectangle ends before column 40.
    capture(0, 0, 8, 0, 1, 0, 320);
    render(1, true);
    render(2, true);
    EXPECT_EQ(cap[31], 0u) << "x -1 lies outside the rectangle";
    for (int x = 0; x < 8; x++) EXPECT_EQ(cap[32 + x], 0xFF000000u | px(1, x)) << x;
    EXPECT_EQ(cap[40], 0u);
    EXPECT_EQ(cap[320 + 32], 0u) << "line 1 (0-based) lies outside the rectangle";
}

TEST_F(PpuCapture, ObjCaptureTakesItsRangeAndKeepsThePicture)
{
    identity_palette();
    hide_all_obj();
    solid_tile(0, 1, 4, 5);
    w(0x00, 0x0F);
    w(0x05, 0x01);
    w(0x2C, 0x10);
    // The OBJs stand 16 pixels apart from x 28 to x 140, so an 8-pixel tile never covers its
    // neighbour. OBJ colours start at CGRAM 128, so value 5 in palette 0 reads back as 0x85.
    for (int n = 8; n < 16; n++) set_obj(n, 16 * n - 100, 0, 1, 0x30);
    capture(PPU_CAPTURE_OBJ, 0, 256, 0, 224, 0);
    // First 10 and count 4 select OBJs 10 to 13; 8, 9, 14 and 15 must show only in the picture.
    ppu->capture_rect[PPU_CAPTURE_OBJ].first_obj = 10;
    ppu->capture_rect[PPU_CAPTURE_OBJ].obj_count = 4;
    render(1, true);
    for (int n = 8; n < 16; n++) {
        int x = 16 * n - 100;
        EXPECT_EQ(px(1, x), ppu_expect_index(0x85)) << n;
        uint32_t expect = (n >= 10 && n < 14) ? 0xFF000000u | ppu_expect_index(0x85) : 0u;
        EXPECT_EQ(cap[x], expect) << n;
    }
    // With the cut-out flag the captured OBJs leave the picture.
    ppu->capture_rect[PPU_CAPTURE_OBJ].flags = PPU_CAPTURE_CUT;
    render(2, true);
    // OBJ 11 at x 76 is in the range and gives way to the backdrop, while OBJ 9 at x 44 is outside
    // it and stays.
    EXPECT_EQ(px(2, 16 * 11 - 100), 0u);
    EXPECT_EQ(px(2, 16 * 9 - 100), ppu_expect_index(0x85));
    EXPECT_EQ(cap[256 + 16 * 11 - 100], 0xFF000000u | ppu_expect_index(0x85));
}

TEST_F(PpuCapture, CapturePlanesHoldColourNumbersAndPalettes)
{
    bg1_columns(false);
    mode1(0x01);
    ppu->hud.capture_plane_select = 1;
    render(1, true);
    for (int x = 0; x < 256; x++) {
        int c = x >> 3, i = x & 7;
        // Plane A holds palette and colour together, plane B the palette part alone. At x 20, c is
        // 2 and i is 4, giving 32 + 10 + 1 = 43 in A and 32 in B.
        ASSERT_EQ(ppu->capture_plane_a[0][x], (c & 7) * 16 + ((c * 3 + i) % 15) + 1) << x;
        ASSERT_EQ(ppu->capture_plane_b[0][x], (c & 7) * 16) << x;
    }
    // Selector 2 names BG2, which is not drawn: plane A stays as it was.
    ppu->hud.capture_plane_select = 2;
    ppu->capture_plane_a[1][0] = 0x77;
    render(2, true);
    EXPECT_EQ(ppu->capture_plane_a[1][0], 0x77);
    EXPECT_EQ(ppu->capture_plane_b[1][8], 16);
}

TEST_F(PpuCapture, ResetKeepsOutputsAndPassButClearsTheRest)
{
    capture(2, 0, 10, 0, 10, 1);
    uint32_t out[4];
    // Nothing is rendered in this test, so the four-word buffer serves only as an address to
    // compare.
    ppu->hires = {out, 16, 256, 224, 2};
    ppu->hud.capture_plane_select = 1;
    ppu->capture_plane_a[3][3] = 9;
    ppu_reset(ppu);
    EXPECT_EQ(ppu->capture_out[2], cap.data());
    EXPECT_EQ(ppu->capture_pitch[2], 1024u);
    EXPECT_EQ(ppu->hires.out, out);
    EXPECT_EQ(ppu->hires.samples, 2u);
    EXPECT_EQ(ppu->capture_rect[2].x1, 0);
    EXPECT_EQ(ppu->hud.capture_plane_select, 0);
    EXPECT_EQ(ppu->capture_plane_a[3][3], 0);
}

struct PpuHires : PpuCapture {
    std::vector<uint32_t> pass;
    uint32_t n = 1;
    void setup_pass(uint32_t samples, uint32_t width_pixels)
    {
        n = samples;
        // The pass has samples times as many columns and rows as the screen: 512 by 448 for 2
        // samples.
        pass.assign((size_t)256 * samples * samples * 224, 0xABABABAB);
        // The pitch follows the real buffer while the width is the caller's claim, which lets a
        // test make the two disagree.
        ppu->hires = {pass.data(), 256u * samples * 4u, width_pixels, 224, samples};
    }
    uint32_t pass_px(int row, int col) const { return pass[(size_t)row * 256 * n + (size_t)col]; }
    void mode7_identity()
    {
        identity_palette();
        hide_all_obj();
        // Mode 7 reads the tile map from the low bytes and the pixels from the high bytes of the
        // same words, so both patterns share one loop.
        for (int i = 0; i < 32768; i++) ppu->vram[i] = (uint16_t)((((i * 7) & 0xFF) << 8) | ((i * 13) & 0xFF));
        w(0x00, 0x0F);
        w(0x05, 0x07);
        w(0x2C, 0x01);
        w(0x1B, 0x00);
        // The matrix registers take the low byte first, so these two writes form 0x0100, which is
        // 1.0 in 8.8 fixed point.
        w(0x1B, 0x01); // M7A = 1.0
        w(0x1E, 0x00);
        w(0x1E, 0x01); // M7D = 1.0
    }
    // Each pixel of the finished row as an n x n block.
    void expect_blocks(int line)
    {
        for (uint32_t r = 0; r < n; r++)
            for (int x = 0; x < 256; x++)
                for (uint32_t j = 0; j < n; j++)
                    ASSERT_EQ(pass_px((int)((line - 1) * n + r), (int)(x * n + j)), px(line, x))
                        << "line " << line << " x " << x << " sub " << r << "," << j;
    }
};

TEST_F(PpuHires, RowCopiesAndBlocks)
{
    bg1_columns(false);
    mode1(0x01);
    const uint32_t cases[] = {1, 2, 3};
    for (uint32_t samples : cases) {
        setup_pass(samples, 256);
        render(5, true);
        expect_blocks(5);
    }
}

TEST_F(PpuHires, WrongWidthLeavesTheRowsBlack)
{
    bg1_columns(false);
    mode1(0x01);
    setup_pass(2, 320);
    render(5, true);
    for (int r = 8; r < 10; r++)
        for (int c = 0; c < 512; c++) ASSERT_EQ(pass_px(r, c), 0u) << r << " " << c;
    EXPECT_EQ(pass_px(10, 0), 0xABABABABu) << "a claimed width beyond the pitch stays inside the row";
}

TEST_F(PpuHires, SupersampledIdentityPlaneMatchesTheRow)
{
    mode7_identity();
    setup_pass(2, 256);
    for (int line : {1, 60, 224}) {
        render(line, true);
        // At scale 1.0 all sub-samples of a screen pixel fall inside one plane pixel, so the pass
        // must equal plain blocks.
        expect_blocks(line);
    }
    // A half-scale plane (M7A = 0.5) shows each plane pixel over one screen
    // pixel, so the two sub-columns of a pixel come from neighbours.
    w(0x1B, 0x80);
    w(0x1B, 0x00);
    render(3, true);
    const uint16_t* vram = ppu->vram;
    auto m7 = [vram](int x, int y) {
        // The map is 128 tiles wide, hence the shift by 7, and each tile takes 64 words.
        int tile = vram[((y >> 3) << 7) | (x >> 3)] & 0xFF;
        return vram[tile * 64 + (y & 7) * 8 + (x & 7)] >> 8;
    };
    for (int x = 0; x < 8; x++) {
        int v = m7(x / 2, 3);
        EXPECT_EQ(pass_px(4, 2 * x), v ? ppu_expect_index(v) : 0u) << x;
    }
}

} // namespace
