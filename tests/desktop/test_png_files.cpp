// PNG files through every loader that reads one (the launcher's pictures,
// the flag sheet, the shader chain's look-up textures): a sound file loads
// the same in all three, and a damaged one is refused by all three before
// it is decoded (an empty image data chunk, chunks out of order or past the
// end, a file too large or a picture with too many pixels).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/gl_png.h"
#include "launcher/emoji/flag_sheet.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/png/png_file.h"
#include "tests/support/child_process.h"

namespace {

uint32_t crc32_of(const std::string& bytes)
{
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void put_be32(std::string* s, uint32_t v)
{
    for (int i = 3; i >= 0; i--) s->push_back((char)(v >> (8 * i)));
}

std::string chunk(const char* type, const std::string& data)
{
    std::string c;
    put_be32(&c, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    c += body;
    put_be32(&c, crc32_of(body));
    return c;
}

const std::string k_signature("\x89PNG\r\n\x1A\n", 8);

std::string ihdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t colour = 6)
{
    std::string d;
    put_be32(&d, w);
    put_be32(&d, h);
    d += (char)depth;
    d += (char)colour;
    d += std::string(3, '\0');
    return chunk("IHDR", d);
}

// The zlib stream of raw bytes in stored blocks (no compression needed).
std::string zlib_stored(const std::string& raw)
{
    std::string z = "\x78\x01";
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        z += (char)(last ? 1 : 0);
        z += (char)(n & 0xFF);
        z += (char)(n >> 8);
        z += (char)(~n & 0xFF);
        z += (char)((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(&z, b << 16 | a);
    return z;
}

// A w x h RGBA picture whose pixel (x, y) is (x, y, 7, 255).
std::string image_data(uint32_t w, uint32_t h)
{
    std::string raw;
    for (uint32_t y = 0; y < h; y++) {
        raw += '\0';  // no filter
        for (uint32_t x = 0; x < w; x++) raw += std::string{(char)x, (char)y, 7, (char)255};
    }
    return zlib_stored(raw);
}

const std::string k_iend = chunk("IEND", "");

std::string sound_png(uint32_t w, uint32_t h) { return k_signature + ihdr(w, h) + chunk("IDAT", image_data(w, h)) + k_iend; }

}  // namespace

TEST(PngFiles, ASoundFileLoadsTheSameInEveryLoader)
{
    const std::string dir = fresh_test_dir();
    const std::string path = dir + "/sheet.png";
    // Two data chunks and a text chunk before them: all allowed.
    const std::string data = image_data(26, 52);
    write_whole_file(path, k_signature + ihdr(26, 52) + chunk("tEXt", std::string("Title\0Flags", 11)) +
                               chunk("IDAT", data.substr(0, 100)) + chunk("IDAT", data.substr(100)) + k_iend);
    int w = 0, h = 0;
    uint8_t* a = oui_image_load_rgba(path.c_str(), &w, &h);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(w, 26);
    EXPECT_EQ(h, 52);
    EXPECT_EQ(a[(5 * 26 + 3) * 4 + 0], 3);
    EXPECT_EQ(a[(5 * 26 + 3) * 4 + 1], 5);
    EXPECT_EQ(a[(5 * 26 + 3) * 4 + 2], 7);
    w = h = 0;
    uint8_t* b = gl_png_load_rgba(path.c_str(), &w, &h);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(w, 26);
    EXPECT_EQ(h, 52);
    EXPECT_EQ(std::memcmp(a, b, 26 * 52 * 4), 0);
    oui_image_free(a);
    gl_png_free(b);
    EXPECT_TRUE(oui_flag_atlas_load(path.c_str()));
    EXPECT_TRUE(oui_flag_atlas_has('A', 'B'));
    oui_flag_atlas_unload();
}

TEST(PngFiles, DamagedFilesAreRefusedBeforeTheyAreDecoded)
{
    const std::string dir = fresh_test_dir();
    const std::string data = image_data(26, 26);
    std::string header_only = k_signature + ihdr(26, 26);
    std::string empty_idat;
    put_be32(&empty_idat, 0);
    empty_idat += "IDAT";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        // 41 bytes: the signature, the header and an empty data chunk's
        // length and name, then nothing.
        {"empty data chunk, cut", header_only + empty_idat},
        {"empty data chunk before the data", header_only + chunk("IDAT", "") + chunk("IDAT", data) + k_iend},
        {"empty data chunk after the data", header_only + chunk("IDAT", data) + chunk("IDAT", "") + k_iend},
        {"no data chunk", header_only + k_iend},
        {"data split by another chunk",
         header_only + chunk("IDAT", data.substr(0, 50)) + chunk("tEXt", "a") + chunk("IDAT", data.substr(50)) + k_iend},
        {"no end chunk", header_only + chunk("IDAT", data)},
        {"a chunk before the header", k_signature + chunk("tEXt", "a") + ihdr(26, 26) + chunk("IDAT", data) + k_iend},
        {"a second header", header_only + ihdr(26, 26) + chunk("IDAT", data) + k_iend},
        {"a chunk longer than the file", header_only + chunk("IDAT", data).substr(0, 40) + k_iend},
        {"a chunk whose name is not letters", header_only + chunk("ID1T", "x") + chunk("IDAT", data) + k_iend},
        {"zero width", k_signature + ihdr(0, 26) + chunk("IDAT", data) + k_iend},
        {"too many pixels", k_signature + ihdr(8192, 8192) + chunk("IDAT", data) + k_iend},
        {"a depth the colour type does not have", k_signature + ihdr(26, 26, 4, 6) + chunk("IDAT", data) + k_iend},
        {"only the signature", k_signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        EXPECT_NE(png_file_check((const uint8_t*)c.bytes.data(), c.bytes.size(), &w, &h), nullptr);
        const std::string path = dir + "/damaged.png";
        write_whole_file(path, c.bytes);
        uint8_t* a = oui_image_load_rgba(path.c_str(), &w, &h);
        EXPECT_EQ(a, nullptr);
        oui_image_free(a);
        uint8_t* b = gl_png_load_rgba(path.c_str(), &w, &h);
        EXPECT_EQ(b, nullptr);
        gl_png_free(b);
        EXPECT_FALSE(oui_flag_atlas_load(path.c_str()));
    }

    // A sound picture in a file longer than any PNG the program reads: the
    // tail is never read (the file is sparse, so it costs no disc).
    const std::string big = dir + "/big.png";
    write_whole_file(big, sound_png(26, 26));
    ASSERT_EQ(truncate(big.c_str(), (off_t)PNG_FILE_MAX_BYTES + 1), 0);
    int w = 0, h = 0;
    EXPECT_EQ(gl_png_load_rgba(big.c_str(), &w, &h), nullptr);
    EXPECT_EQ(oui_image_load_rgba(big.c_str(), &w, &h), nullptr);
    EXPECT_FALSE(oui_flag_atlas_load(big.c_str()));
    // At the bound itself it loads.
    ASSERT_EQ(truncate(big.c_str(), (off_t)PNG_FILE_MAX_BYTES), 0);
    uint8_t* px = gl_png_load_rgba(big.c_str(), &w, &h);
    EXPECT_NE(px, nullptr);
    gl_png_free(px);

    // A FIFO or a folder named like a picture (a shader preset may name any
    // path) is refused at once: the loaders opened a FIFO and waited for a
    // writer that never comes.
    const std::string fifo = dir + "/pipe.png", folder = dir + "/folder.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, folder}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(gl_png_load_rgba(path.c_str(), &w, &h), nullptr);
        EXPECT_EQ(oui_image_load_rgba(path.c_str(), &w, &h), nullptr);
        EXPECT_FALSE(oui_flag_atlas_load(path.c_str()));
    }
}
