// Package installer: .cartpak archive -> <mods>/packages/<id>/<version>/.
//
// Order of work, and what each failure leaves behind:
//   1-3  name, archive and root manifest checks     nothing on disk touched
//   4    create <mods>/.staging-<n>                 from here on the staging
//   5-7  extract, parse manifest, check version       folder is removed on
//   8    look for an installed version                every failure
//   9    publish with one rename                    old version restored
//
// With replace set the installed version is first moved aside (not deleted),
// so a publish that fails can put it back; it is deleted only once the new
// version is in place.
#include "mods/installer.h"

#include <chrono>
#include <system_error>
#include <vector>

#include "mods/manifest.h"
#include "mods/mod_model.h"
#include "mods/zip_reader.h"

namespace fs = std::filesystem;

namespace {

void install_real_rename(const fs::path& from, const fs::path& to, std::error_code& ec) { fs::rename(from, to, ec); }

const ModInstallFileOps kRealFileOps = {install_real_rename};
const ModInstallFileOps* g_install_file_ops = &kRealFileOps;

bool install_fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool install_has_cartpak_extension(const fs::path& archive_path) {
    const std::string name = archive_path.filename().string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return name.compare(dot, std::string::npos, ".cartpak") == 0;
}

bool install_version_is_dir_name(const std::string& version) {
    if (version.empty() || version == "." || version == "..") return false;
    return version.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

uint64_t install_clock_ns() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A folder of our own under the mods directory: create_directory must make
// it, so two installers running at once never share (or delete) one folder.
bool install_make_private_dir(const fs::path& mods_dir, const char* prefix, fs::path& out, std::error_code& ec) {
    uint64_t n = install_clock_ns();
    for (int attempt = 0; attempt < 64; ++attempt, ++n) {
        fs::path candidate = mods_dir / (prefix + std::to_string(n));
        ec.clear();
        if (fs::create_directory(candidate, ec)) {
            out = candidate;
            return true;
        }
        if (ec) return false;  // a real error, not a name clash
    }
    ec = std::make_error_code(std::errc::file_exists);
    return false;
}

bool install_staged(const fs::path& mods_dir, const fs::path& staging, const std::vector<uint8_t>& archive,
                    const std::vector<ZipEntry>& entries, std::string* out_id, std::string* out_version,
                    std::string* error, bool replace) {
    if (!zip_extract_all(archive, entries, staging, error)) return false;

    PackageManifest manifest;
    if (!mod_parse_manifest(staging / "manifest.toml", manifest, error)) return false;
    if (!install_version_is_dir_name(manifest.version))
        return install_fail(error, "manifest is missing required package fields");
    // The catalog refuses to open a store holding this id, so publishing it
    // would switch every mod off until the user removed it by hand.
    if (manifest.id == "korvane.diagnostics.coverage")
        return install_fail(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");

    const fs::path parent = mods_dir / "packages" / manifest.id;
    const fs::path target = parent / manifest.version;
    std::error_code ec;
    fs::file_status st = fs::symlink_status(target, ec);
    bool exists = st.type() != fs::file_type::not_found;
    if (ec && st.type() != fs::file_type::not_found)
        return install_fail(error, "cannot check the installed package: " + ec.message());

    fs::path aside;
    if (exists) {
        if (!replace) return install_fail(error, manifest.id + " " + manifest.version + " is already installed");
        fs::path holder;
        if (!install_make_private_dir(mods_dir, ".replaced-", holder, ec))
            return install_fail(error, "cannot replace the installed package: " + ec.message());
        aside = holder / "old";
        g_install_file_ops->rename_dir(target, aside, ec);
        if (ec) {
            mod_remove_staging_dir(holder);
            return install_fail(error, "cannot replace the installed package: " + ec.message());
        }
    }

    std::error_code probe;
    const bool parent_existed = fs::exists(parent, probe);
    fs::create_directories(parent, ec);
    if (!ec) g_install_file_ops->rename_dir(staging, target, ec);
    if (ec) {
        std::string message = "cannot publish installed package: " + ec.message();
        if (!parent_existed) fs::remove(parent, probe);  // only ever empty here
        if (!aside.empty()) {
            std::error_code back;
            g_install_file_ops->rename_dir(aside, target, back);
            if (!back) mod_remove_staging_dir(aside.parent_path());
        }
        return install_fail(error, message);
    }
    if (!aside.empty()) mod_remove_staging_dir(aside.parent_path());
    if (out_id) *out_id = manifest.id;
    if (out_version) *out_version = manifest.version;
    return true;
}

}  // namespace

void mod_installer_set_file_ops(const ModInstallFileOps* ops) { g_install_file_ops = ops ? ops : &kRealFileOps; }

void mod_remove_staging_dir(const fs::path& staging) {
    std::error_code ec;
    fs::remove_all(staging, ec);
}

bool mod_install_archive(const fs::path& mods_dir, const fs::path& archive_path, std::string* out_id,
                         std::string* out_version, std::string* error, bool replace) {
    if (!install_has_cartpak_extension(archive_path))
        return install_fail(error, "SNES mod archives must use the .cartpak extension");

    std::vector<uint8_t> archive;
    if (!zip_read_file(archive_path, archive, error)) return false;
    std::vector<ZipEntry> entries;
    if (!zip_read_central_directory(archive, entries, error)) return false;
    bool has_manifest = false;
    for (const ZipEntry& e : entries)
        if (e.name == "manifest.toml" && !e.is_directory) has_manifest = true;
    if (!has_manifest) return install_fail(error, "archive has no root manifest.toml");

    std::error_code ec;
    fs::create_directories(mods_dir, ec);
    fs::path staging;
    if (!install_make_private_dir(mods_dir, ".staging-", staging, ec))
        return install_fail(error, "cannot create staging directory: " + ec.message());

    bool ok = false;
    try {
        ok = install_staged(mods_dir, staging, archive, entries, out_id, out_version, error, replace);
    } catch (const std::exception& e) {
        ok = install_fail(error, std::string("cannot install package: ") + e.what());
    }
    if (!ok) mod_remove_staging_dir(staging);
    return ok;
}
