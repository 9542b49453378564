// Installing a ".cartpak" package into the package store
// <mods>/packages/<id>/<version>/. The archive is unpacked into a private
// staging folder inside the mods directory, its manifest is validated there,
// and the result is published with one directory rename, so the store never
// holds a half-written version and a failed install leaves it as it was.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>

// True: the version is installed and out_id / out_version (when given) hold
// the manifest's id and version. False: error (when given) holds the first
// fault's message and the package store is unchanged. With replace set an
// installed version of the same id and version is replaced; it is restored
// when publishing the new one fails.
bool mod_install_archive(const std::filesystem::path& mods_dir, const std::filesystem::path& archive_path,
                         std::string* out_id, std::string* out_version, std::string* error, bool replace);

// The folder moves the installer makes, behind a table so a test can make
// any one of them fail. Null restores the real rename.
struct ModInstallFileOps {
    void (*rename_dir)(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);
};
void mod_installer_set_file_ops(const ModInstallFileOps* ops);

// Clean-up guard: removes the folder recursively, ignoring every error.
void mod_remove_staging_dir(const std::filesystem::path& staging);
