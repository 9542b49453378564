// A scratch mods directory for the catalog, resolver, Play gate, hook and
// provider tests: packages are written as .cartpak archives with the test
// ZIP writer and installed through the real installer, a stock ROM of known
// identity sits beside them, and every process-wide piece the catalog
// touches (coverage switches, variant registry, hook lists, plugin
// registry, identity cache, KORVANE_MSU1) starts clean.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/catalog.h"
#include "mods/hook_lists.h"
#include "mods/installer.h"
#include "mods/resolver.h"
#include "runtime/coverage.h"
#include "runtime/hash.h"
#include "runtime/variant.h"
#include "support/child_process.h"
#include "zip_builder.h"

namespace modtest {

namespace fs = std::filesystem;

inline const std::string kGame = "test-game";

inline std::string sha256_hex(const std::string& bytes) {
    uint8_t digest[32];
    sha256_digest(bytes.data(), bytes.size(), digest);
    char hex[65];
    hash_hex_lower(digest, 32, hex);
    return hex;
}

// The stock ROM of these tests: 64 KiB of a fixed pattern.
inline std::string stock_rom_bytes() {
    std::string rom(65536, '\0');
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = (char)((i * 13 + 5) & 0xFF);
    return rom;
}

// A manifest for the test game: the package head, one target (the stock
// ROM unless told otherwise), then the sections in body.
inline std::string manifest(const std::string& id, const std::string& version, const std::string& body,
                            const std::string& target_sha = sha256_hex(stock_rom_bytes()),
                            const std::string& name = "Package") {
    std::string text = "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + name +
                       "\"\nauthor = \"Tester\"\n";
    if (!target_sha.empty()) text += "[[target]]\ngame_id = \"" + kGame + "\"\nrom_sha256 = \"" + target_sha + "\"\n";
    return text + body;
}

inline std::string feature(const std::string& id, bool default_enabled = false, const std::string& extra = "") {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\ndefault_enabled = " +
           (default_enabled ? "true" : "false") + "\n" + extra;
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes a .cartpak holding manifest.toml and the extra files.
inline fs::path write_cartpak(const fs::path& path, const std::string& manifest_text,
                              const std::vector<std::pair<std::string, std::string>>& files = {}) {
    std::vector<zip_builder::Entry> entries{zip_builder::stored("manifest.toml", manifest_text)};
    for (const auto& [name, content] : files) entries.push_back(zip_builder::stored(name, content));
    zip_builder::Bytes bytes = zip_builder::make_zip(entries);
    write_file(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fresh_test_dir();
        mods = root / "mods";
        rom = root / "stock.sfc";
        write_file(rom, stock_rom_bytes());
        rom_sha = sha256_hex(stock_rom_bytes());
        tier2_set_config(false, -1, -1);
        tier2_set_mod_request(false);
        variant_clear();
        mod_apu_port_hook_list().clear();
        mod_frame_hook_list().clear();
        mod_start_hook_list().clear();
        mod_builtin_plugins().clear();
        mod_rom_identity_cache_clear();
        unsetenv("KORVANE_MSU1");
        mod_catalog() = ModCatalog{};
    }
    void TearDown() override {
        mod_catalog() = ModCatalog{};
        mod_builtin_plugins().clear();
        mod_apu_port_hook_list().clear();
        mod_frame_hook_list().clear();
        mod_start_hook_list().clear();
        variant_clear();
        unsetenv("KORVANE_MSU1");
        tier2_set_mod_request(false);
        fs::remove_all(root);
    }

    // Installs a package through the real installer (not the catalog).
    void install(const std::string& manifest_text, const std::vector<std::pair<std::string, std::string>>& files = {}) {
        fs::path pack = write_cartpak(root / "incoming" / ("p" + std::to_string(++packs) + ".cartpak"), manifest_text, files);
        std::string error;
        ASSERT_TRUE(mod_install_archive(mods, pack, nullptr, nullptr, &error, false)) << error;
    }

    bool open() {
        std::string error;
        return mod_catalog_load(mods, kGame, rom_sha, &error);
    }

    fs::path root, mods, rom;
    std::string rom_sha;
    int packs = 0;
};

}  // namespace modtest
