// Seeds the mods targets share: a manifest of every section the format has,
// and archives holding it, made with the tests' ZIP writer (stored entries)
// and with zlib (deflated ones).
#pragma once
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/mods/zip_builder.h"

// Builds the manifest text and the package archives that the mods targets start from.
// fuzz_mod_manifest makes the text, which mod_manifest.cpp uses as a seed and mod_state.cpp parses
// as its installed package. fuzz_cartpak_seeds wraps the same text in ZIP archives for
// mod_installer.cpp. Compressed entries go through fuzz_raw_deflate and fuzz_deflated_entry before
// make_zip joins them.
inline const char* fuzz_mod_game() { return "fuzz-game"; }

// SHA-256 of the stock ROM the catalog targets name (64 KiB of a pattern).
inline const char* fuzz_mod_rom_sha()
{
    return "6b5c6f0ed1ab34a5f0ff98bc1c2cbd02a2fda59eb1c51ba1d3bd5ee5ab4b1c53";
}

// The arguments go between quotes unescaped, so they must hold no quote or backslash. The seed in
// mod_state.cpp repeats the default id and version and the ids of features, options, resource and
// shared key, so a rename here must be made there too.
inline std::string fuzz_mod_manifest(const std::string& id = "fuzz.pack", const std::string& version = "1.2.0")
{
    const std::string sha = fuzz_mod_rom_sha();
    // Sections refer to each other by id: options, resources and patches name a feature, and the
    // variant's patch is the "fix" entry above it. Doubled backslashes reach the file as one, so
    // the description holds a \n escape, not a line break, and the patch file reads sub\\file.ips.
    // The volume default sits on a step: -10 + 3 * 5 = 5. The name has a # inside its quotes and a
    // real comment after them.
    return "format_version = 1\n"
           "id = \"" + id + "\"\n"
           "version = \"" + version + "\"\n"
           "name = \"Fuzz # Pack\" # a comment\n"
           "author = \"Someone\"\n"
           "description = \"Line\\nTwo \xc3\xa9\"\n"
           "license = \"MIT\"\n"
           "\n"
           "[[ target ]]\n"
           "game_id = \"" + std::string(fuzz_mod_game()) + "\"\n"
           "rom_sha256 = \"" + sha + "\"\n"
           "[[feature]]\n"
           "id = \"music\"\n"
           "name = \"Music\"\n"
           "group = \"Audio\"\n"
           "default_enabled = true\n"
           "[[feature]]\n"
           "id = \"hard\"\n"
           "name = \"Hard\"\n"
           "[[plugin]]\n"
           "feature = \"music\"\n"
           "id = \"msu.player\"\n"
           "[[option]]\n"
           "feature = \"music\"\n"
           "id = \"volume\"\n"
           "label = \"Volume\"\n"
           "type = \"integer\"\n"
           "min = -10\n"
           "max = 10\n"
           "step = 5\n"
           "default = 5\n"
           "[[option]]\n"
           "feature = \"music\"\n"
           "id = \"mode\"\n"
           "label = \"Mode\"\n"
           "type = \"choice\"\n"
           "default = \"b\"\n"
           "[[option.choice]]\n"
           "value = \"a\"\n"
           "label = \"A\"\n"
           "[[option.choice]]\n"
           "value = \"b\"\n"
           "label = \"B\"\n"
           "[[option]]\n"
           "feature = \"hard\"\n"
           "id = \"loud\"\n"
           "label = \"Loud\"\n"
           "default = true\n"
           "[[resource]]\n"
           "feature = \"music\"\n"
           "id = \"pack\"\n"
           "label = \"Pack\"\n"
           "format = \"folder\"\n"
           "identity = \"snes.msu1.pack\"\n"
           "required = false\n"
           "[[external_rom]]\n"
           "feature = \"music\"\n"
           "id = \"other\"\n"
           "label = \"Other ROM\"\n"
           "size = 65536\n"
           "sha256 = \"" + sha + "\"\n"
           "shared_key = \"shared.rom\"\n"
           "[[patch]]\n"
           "feature = \"hard\"\n"
           "id = \"fix\"\n"
           "file = \"sub\\\\file.ips\"\n"
           "target_sha256 = \"" + sha + "\"\n"
           "[[variant]]\n"
           "feature = \"hard\"\n"
           "id = \"alt\"\n"
           "module = \"alt_module\"\n"
           "selector_group = \"g\"\n"
           "selector_order = -3\n"
           "selector_wram = \"0x1F00=2\"\n"
           "boot_pokes = \"0x7E0010=1, 0x7E0011=2\"\n"
           "boot_entry = \"0x8000\"\n"
           "patch = \"fix\"\n";
}

// Compresses the whole text in one call, which works because the output buffer is sized for the
// worst case beforehand.
inline std::vector<uint8_t> fuzz_raw_deflate(const std::string& text, int level)
{
    z_stream z = {};
    // Negative window bits give a bare deflate stream with a 32 KiB window and no zlib header or
    // checksum, the form a ZIP entry holds.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(compressBound(text.size()) + 64);
    z.next_in = (Bytef*)text.data();
    z.avail_in = (uInt)text.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    // The buffer is cut to the bytes really written, and total_out is read while the stream is
    // still open.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The CRC and size describe the content before compression, as ZIP requires; only the payload is
// compressed.
inline zip_builder::Entry fuzz_deflated_entry(const std::string& name, const std::string& content)
{
    zip_builder::Entry e;
    e.name = name;
    e.payload = fuzz_raw_deflate(content, 9);
    // Method 8 is deflate in the ZIP format.
    e.method = 8;
    e.crc = (uint32_t)crc32(0, (const Bytef*)content.data(), (uInt)content.size());
    e.size = (uint32_t)content.size();
    return e;
}

// Gives three archives, each with a manifest at its root, that differ in how their entries are
// stored and what kind they are.
inline std::vector<FuzzSeed> fuzz_cartpak_seeds()
{
    using namespace zip_builder;
    std::vector<FuzzSeed> seeds;
    seeds.push_back({"stored.cartpak", make_zip({stored("manifest.toml", fuzz_mod_manifest()),
                                                stored("msu/track-1.pcm", "MSU1\x01\x02\x03\x04"),
                                                stored("readme.txt", "hello")})});
    // Another id and version make this a different package from the stored one. The 3004 bytes of
    // big.bin are nearly all one letter, so the payload is far smaller than the size recorded for
    // it.
    seeds.push_back({"deflated.cartpak",
                     make_zip({fuzz_deflated_entry("manifest.toml", fuzz_mod_manifest("fuzz.other", "0.1")),
                               fuzz_deflated_entry("data/big.bin", std::string(3000, 'a') + "tail")})});
    // The trailing slash marks a folder entry. Octal 0120777 is the Unix mode of a symbolic link
    // (0120000) with permissions 0777, and a link's content is its target path.
    seeds.push_back({"folders.cartpak", make_zip({stored("dir/", ""), stored("manifest.toml", fuzz_mod_manifest()),
                                                 unix_stored("dir/link", "manifest.toml", 0120777)})});
    return seeds;
}
