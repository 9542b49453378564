// Getting a toolchain pack: the download (libcurl, https only, into a
// temporary folder, checked against a pinned SHA-256 before anything else
// looks at it), the unpacking (the project's own ZIP reader and DEFLATE
// decoder, into a staging folder that replaces the old pack only once it is
// complete), the ensure hook and the update check.
//
// Owns: the cache's "latest", "offline", "selected", "release.json" and
// "dl" entries. Never: runs anything from a pack (the probe afterwards only
// looks at files), follows a redirect to anything but https, or leaves a
// half-unpacked pack where the search would find it.
//
// Index of this file
//   [SECTION] Addresses and transfers
//   [SECTION] Unpacking
//   [SECTION] Ensure hook
//   [SECTION] Update check
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "codegen/codegen_state.h"
#include "codegen/toolchain.h"
#include "mods/zip_reader.h"
#include "runtime/hash.h"
#include "runtime/state/safe_file.h"

namespace fs = std::filesystem;

// The format attribute lets the compiler check the arguments from the fourth parameter on against
// the format text in the third.
static int fail(char* error, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Always returns 0, the failure result of the int functions here, so a caller can write the
// message and leave in one return statement. A null or zero-sized error buffer drops the message,
// and a long one is cut to fit.
static int fail(char* error, size_t size, const char* format, ...)
{
    if (error && size) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(error, size, format, ap);
        va_end(ap);
    }
    return 0;
}

// Progress is optional: with a null callback the call does nothing, so the installing steps need
// no checks of their own.
static void report(LauncherProgressFn progress, void* user, float fraction, const char* text)
{
    if (progress) progress(user, fraction, text);
}

// ---------------------------------------------------------------------------
// [SECTION] Addresses and transfers
// ---------------------------------------------------------------------------
static bool loopback_http(const char* url)
{
    for (const char* prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/"})
        if (!std::strncmp(url, prefix, std::strlen(prefix))) return true;
    return false;
}

bool toolchain_url_allowed(const char* url)
{
    if (!url) return false;
    // Refuses spaces, control characters and DEL anywhere in the address. The cast matters where
    // char is signed: without it, bytes from 0x80 up would be negative and count as control
    // characters.
    for (const char* s = url; *s; s++)
        if (static_cast<unsigned char>(*s) <= ' ' || *s == 0x7f) return false;
    if (!std::strncmp(url, "https://", 8) && url[8] && url[8] != '/') return true;
    return g_toolchain_settings.allow_loopback_http && loopback_http(url);
}

static void curl_init_once()
{
    // libcurl's global setup has to come before the first easy handle. The once_flag makes it
    // happen a single time, and makes a second thread arriving meanwhile wait until it is
    // finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {
// The state of one GET, shared by transfer() and its two callbacks through a plain pointer, so it
// must outlive the transfer() call. The body goes to file if that is set, otherwise to text; with
// neither it is counted and dropped. The file stays the caller's to close.
struct Transfer {
    FILE* file = nullptr;
    std::string* text = nullptr;
    // The most bytes that text may hold; it has no effect on a transfer into a file.
    size_t text_limit = 0;
    bool overflow = false;
    LauncherProgressFn progress = nullptr;
    void* user = nullptr;
    // The part of the caller's overall progress bar that this transfer fills, as fractions of 1.
    float from = 0, to = 0;
    // Starts at -1 so that the first report, at 0 permille, also counts as a change.
    int last_permille = -1;
};
}  // namespace

// libcurl's write callback. Returning anything but the full byte count makes libcurl end the
// transfer with a write error, which is how a short fwrite and an oversized text answer both stop
// it.
static size_t on_data(char* data, size_t one, size_t n, void* p)
{
    Transfer* t = static_cast<Transfer*>(p);
    size_t bytes = one * n;
    if (t->file) return std::fwrite(data, 1, bytes, t->file);
    if (t->text) {
        // Checked before appending, so text never grows past the limit, even when the server
        // announced no length. An answer of exactly text_limit bytes still passes. The flag lets
        // transfer() tell this stop from an ordinary write error.
        if (t->text->size() + bytes > t->text_limit) {
            t->overflow = true;
            return 0;
        }
        t->text->append(data, bytes);
    }
    return bytes;
}

// libcurl calls this regularly, also while no data arrives, so a cancel request takes effect
// during a stall too.
static int on_progress(void* p, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    Transfer* t = static_cast<Transfer*>(p);
    if (codegen_cancel_requested()) return 1;  // aborts the transfer
    // The total is 0 while the server has not given a length; skipping that case avoids a division
    // by zero, and the bar stays where it is.
    if (t->progress && total > 0) {
        int permille = static_cast<int>(now * 1000 / total);
        // Reports only when the permille value changes, so at most about a thousand steps reach
        // the caller instead of one for every libcurl call.
        if (permille != t->last_permille) {
            t->last_permille = permille;
            // Maps the transfer onto its part of the bar: with from 0.05 and to 0.70, half the
            // bytes give 0.05 + 0.65 * 0.5 = 0.375. The text is null here, so a progress callback
            // must accept that.
            t->progress(t->user, t->from + (t->to - t->from) * static_cast<float>(permille) / 1000.0f, nullptr);
        }
    }
    return 0;
}

// One GET; 0 with the text in error on any failure (HTTP errors included).
static int transfer(const char* url, Transfer* t, long connect_timeout, long max_time, curl_off_t max_bytes,
                    char* error, size_t size)
{
    if (!toolchain_url_allowed(url)) return fail(error, size, "Refusing to download from %s (https only).", url);
    curl_init_once();
    CURL* c = curl_easy_init();
    if (!c) return fail(error, size, "Cannot start a download (libcurl).");
    // Plain http is let through to libcurl only with the loopback setting on. The same list is set
    // for redirects, because toolchain_url_allowed() sees just the first address and not the ones
    // a server sends on to.
    const char* protocols = g_toolchain_settings.allow_loopback_http ? "https,http" : "https";
    char curl_error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_URL, url);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Turns HTTP statuses from 400 up into a failed transfer, so that an error page is not taken
    // for the pack or the release answer.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which would be process-wide and
    // unsuitable in a program with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_timeout);
    // A max_time of 0 means no limit on the whole transfer, as for the large pack; the low-speed
    // rule below then ends one that hangs.
    if (max_time > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, max_time);
    // A stalled transfer ends after a minute below 1 KiB/s.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, max_bytes);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "korvane-toolchain");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, t);
    // libcurl leaves its progress meter off by default, and then never calls on_progress; without
    // this line neither cancelling nor the progress bar would work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curl_error);
    CURLcode rc = curl_easy_perform(c);
    long http = 0;
    // The status has to be fetched before the cleanup, which destroys the handle. It stays 0 when
    // no response arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http);
    curl_easy_cleanup(c);
    if (rc == CURLE_OK) return 1;
    // The order of these checks picks the clearest message: a cancel and an oversized answer would
    // otherwise show up as libcurl's general abort and write errors.
    if (rc == CURLE_ABORTED_BY_CALLBACK && codegen_cancel_requested()) return fail(error, size, "Cancelled.");
    if (t->overflow) return fail(error, size, "The answer from %s is too large.", url);
    if (rc == CURLE_HTTP_RETURNED_ERROR)
        return fail(error, size, "Toolchain download failed (HTTP %ld). Check your network, or pick a cmake-clang-v1 zip you downloaded.", http);
    return fail(error, size, "Toolchain download failed (%s). Check your network, or pick a cmake-clang-v1 zip you downloaded.",
                curl_error[0] ? curl_error : curl_easy_strerror(rc));
}

// Reads the whole file into memory before hashing it. The buffer takes 64 hex digits and the
// closing zero.
static bool file_sha256(const char* path, char hex[65])
{
    std::vector<uint8_t> data;
    std::string why;
    if (!zip_read_file(path, data, &why)) return false;
    uint8_t digest[32];
    sha256_digest(data.data(), data.size(), digest);
    hash_hex_lower(digest, 32, hex);
    hex[64] = 0;
    return true;
}

// Downloads to dest and leaves a file there only if its hash matches; each failure after the file
// is opened removes it again. The digest is required, so no caller can skip the check.
int toolchain_download(const char* url, const char* dest, const char* expected_sha256, LauncherProgressFn progress,
                       void* user, float from, float to, char* error, size_t size)
{
    // The length limit guarantees that the parent folder's path fits the buffer of the same size
    // below.
    if (!dest || !*dest || std::strlen(dest) >= CODEGEN_LOG_PATH_MAX) return fail(error, size, "Bad download destination.");
    // Lower case is demanded because the comparison further down is a plain strcmp against digits
    // written in lower case.
    if (!expected_sha256 || !hash_is_sha256_hex_lower(expected_sha256))
        return fail(error, size, "No pinned SHA-256 for this download.");
    char parent[CODEGEN_LOG_PATH_MAX];
    codegen_parent_dir(dest, parent, sizeof parent);
    codegen_mkdir_p(parent);
    std::remove(dest);
    FILE* f = std::fopen(dest, "wb");
    if (!f) return fail(error, size, "Cannot write the download to %s.", dest);
    Transfer t;
    t.file = f;
    t.progress = progress;
    t.user = user;
    t.from = from;
    t.to = to;
    int ok = transfer(url, &t, 15, 0, static_cast<curl_off_t>(kZipMaxArchiveBytes), error, size);
    // The file is closed whether or not the transfer worked, and before it is hashed or removed.
    // Buffered data may only be written now, so a full disk can first show here; an earlier
    // transfer error keeps its own message.
    if (std::fclose(f) != 0 && ok) ok = fail(error, size, "Cannot write the download to %s.", dest);
    if (!ok) {
        std::remove(dest);
        return 0;
    }
    char got[65];
    if (!file_sha256(dest, got)) {
        std::remove(dest);
        return fail(error, size, "Cannot read the download back from %s.", dest);
    }
    if (std::strcmp(got, expected_sha256) != 0) {
        std::remove(dest);
        return fail(error, size, "The downloaded toolchain does not match its pinned SHA-256 (got %.16s…); nothing was installed.",
                    got);
    }
    return 1;
}

// Fetches a short answer into memory with tighter limits than a pack: 5 seconds to connect, 15 in
// total and 64 KiB. The output is emptied first, and after a failure it may hold part of an
// answer.
int toolchain_fetch_text(const char* url, std::string* out, char* error, size_t size)
{
    out->clear();
    Transfer t;
    t.text = out;
    t.text_limit = 64 * 1024;
    return transfer(url, &t, 5, 15, 64 * 1024, error, size);
}

// ---------------------------------------------------------------------------
// [SECTION] Unpacking
// ---------------------------------------------------------------------------
// Unix modes from the archive: executables keep their bit, symbolic links
// (which the reader wrote as small files holding their target) become links
// when the target stays inside the pack. Archives made elsewhere carry no
// modes; their bin/ files are made executable.
static bool apply_modes(const std::vector<ZipEntry>& entries, const fs::path& staging, std::string* why)
{
    std::error_code ec;
    for (const ZipEntry& e : entries) {
        if (e.is_directory) continue;
        fs::path p = staging / e.name;
        // For entries made on Unix the upper 16 bits of the attributes hold the file mode:
        // 0x81ED0000 gives 0x81ED, octal 100755, a regular executable file. Entries from other
        // systems get 0, which means unknown.
        unsigned mode = e.creator_system == 3 ? (e.external_attributes >> 16) & 0xFFFFu : 0;
        if (S_ISLNK(mode)) {
            std::string target;
            {
                FILE* f = std::fopen(p.c_str(), "rb");
                if (!f) {
                    *why = "cannot read link " + e.name;
                    return false;
                }
                char buf[1024];
                size_t n = std::fread(buf, 1, sizeof buf, f);
                std::fclose(f);
                target.assign(buf, n);
            }
            // The target is judged from the link's own folder. For bin/a, the target "../lib/b"
            // becomes "lib/b", while "../../b" becomes "../b", which climbs out of the pack.
            fs::path rel = fs::path(e.name).parent_path() / target;
            if (target.empty() || target[0] == '/' || !mod_is_safe_relative_path(rel.lexically_normal().string())) {
                *why = "link " + e.name + " points outside the pack";
                return false;
            }
            // The small file holding the target must go first, since a symbolic link cannot be
            // created over an existing name.
            fs::remove(p, ec);
            fs::create_symlink(target, p, ec);
            if (ec) {
                *why = "cannot create link " + e.name;
                return false;
            }
            continue;
        }
        bool exec = (mode & 0111) != 0;
        if (!mode) {
            const std::string& n = e.name;
            // With no mode known, the path decides: any name containing "bin/" counts as
            // executable, at whatever depth.
            exec = n.find("bin/") != std::string::npos;
        }
        // The archive's mode is reduced to two outcomes, 0755 if any execute bit is set and 0644
        // if none is; special bits are not carried over.
        chmod(p.c_str(), exec ? 0755 : 0644);
    }
    return true;
}

// mkdtemp replaces the six X characters with a unique ending and creates the folder. Callers put
// it beside its final place, so that the later rename stays on one file system.
static bool make_temp_dir(const char* parent, const char* prefix, char* out, size_t size)
{
    char pattern[CODEGEN_LOG_PATH_MAX];
    std::string name = std::string(prefix) + "XXXXXX";
    if (!codegen_path_join(pattern, sizeof pattern, parent, name.c_str())) return false;
    if (!mkdtemp(pattern)) return false;
    return codegen_copy_text(out, size, pattern);
}

// Installs a zip as the folder dir. Everything up to the swap happens in a staging folder, so a
// damaged zip, a cancel or a missing pack leaves the installed one untouched.
int toolchain_extract_zip(const char* zip, const char* dir, char* error, size_t size)
{
    if (!codegen_is_file(zip)) return fail(error, size, "Toolchain zip not found: %s", zip ? zip : "");
    if (!dir || !*dir) return fail(error, size, "Bad toolchain folder.");
    std::vector<uint8_t> archive;
    std::vector<ZipEntry> entries;
    std::string why;
    if (!zip_read_file(zip, archive, &why)) return fail(error, size, "Cannot read the toolchain zip: %s", why.c_str());
    if (!zip_read_central_directory(archive, entries, &why))
        return fail(error, size, "The toolchain zip is damaged: %s", why.c_str());
    if (codegen_cancel_requested()) return fail(error, size, "Cancelled.");

    char parent[CODEGEN_LOG_PATH_MAX], staging[CODEGEN_LOG_PATH_MAX];
    codegen_parent_dir(dir, parent, sizeof parent);
    codegen_mkdir_p(parent);
    if (!make_temp_dir(parent, ".staging-", staging, sizeof staging))
        return fail(error, size, "Cannot create a staging folder in %s.", parent);
    std::error_code ec;
    auto drop_staging = [&] { fs::remove_all(staging, ec); };
    // The order matters: apply_modes() works on the files that the extraction has just written.
    // Whichever step fails has filled in the reason.
    if (!zip_extract_all(archive, entries, staging, &why) || !apply_modes(entries, staging, &why)) {
        drop_staging();
        return fail(error, size, "Failed to extract the toolchain zip: %s", why.c_str());
    }
    // Gives back the memory of the whole zip, no longer needed once its files are on disk.
    archive.clear();
    archive.shrink_to_fit();
    char pack[CODEGEN_LOG_PATH_MAX];
    if (!toolchain_pack_in_root(staging, pack, sizeof pack)) {
        drop_staging();
        return fail(error, size, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
    }
    if (codegen_cancel_requested()) {
        drop_staging();
        return fail(error, size, "Cancelled.");
    }
    // The old pack moves aside only now, and comes back if the new one
    // cannot take its place.
    char old[CODEGEN_LOG_PATH_MAX] = "";
    // Looks at the name itself instead of following a link, so even a link whose target is gone is
    // noticed and moved aside.
    if (fs::exists(fs::symlink_status(dir, ec))) {
        // The temporary folder is made only to obtain a free name, then removed, so that whatever
        // stands at dir, a link included, can be renamed to it.
        if (!make_temp_dir(parent, ".old-", old, sizeof old) || rmdir(old) != 0 || std::rename(dir, old) != 0) {
            drop_staging();
            return fail(error, size, "Cannot replace the toolchain in %s.", dir);
        }
    }
    if (std::rename(pack, dir) != 0) {
        // Saved at once, because the rename and the removal below can change errno before the
        // message is built.
        int e = errno;
        if (old[0]) std::rename(old, dir);
        drop_staging();
        return fail(error, size, "Cannot put the toolchain in place (%s).", std::strerror(e));
    }
    safe_file_sync_dir(dir);
    // Deleting the old pack comes after the new one is in place; until then it is the only way
    // back.
    if (old[0]) fs::remove_all(old, ec);
    drop_staging();
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] Ensure hook
// ---------------------------------------------------------------------------
static bool write_small_file(const char* path, const std::string& text)
{
    char tmp[CODEGEN_LOG_PATH_MAX];
    if (!safe_file_tmp_path(path, tmp, sizeof tmp)) return false;
    FILE* f = std::fopen(tmp, "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The commit and the close come first in their expressions so that both run even after a
    // failed write. The name is published only if all three succeeded, so readers of path do not
    // meet a partial file.
    ok = safe_file_commit(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || !safe_file_publish(tmp, path)) {
        std::remove(tmp);
        return false;
    }
    return true;
}

// Records which of the cache's packs was installed last, "offline" or "latest". A failed write is
// not reported to the caller.
static void select_pack(const char* cache, const char* which)
{
    char p[CODEGEN_LOG_PATH_MAX];
    if (codegen_path_join(p, sizeof p, cache, "selected")) write_small_file(p, std::string(which) + "\n");
}

// The asset of the release answer: its download address and digest, both
// members of the asset's own object (found after its "name").
static bool release_asset(const std::string& json, std::string* url, std::string* digest)
{
    std::string key = "\"name\":\"" + g_toolchain_settings.asset_name + "\"";
    size_t at = json.find(key);
    if (at == std::string::npos) return false;
    // Cuts the text at the next "name" so that both fields come from this asset. Without the cut,
    // an asset lacking a digest could be paired with the digest of the one after it.
    size_t next = json.find("\"name\":\"", at + key.size());
    std::string object = json.substr(at, next == std::string::npos ? std::string::npos : next - at);
    char u[1024], d[128];
    if (!codegen_json_string_field(object.c_str(), "browser_download_url", u, sizeof u)) return false;
    if (!codegen_json_string_field(object.c_str(), "digest", d, sizeof d)) return false;
    // The digest must read "sha256:" followed by 64 lower-case hex digits; the 7 skips that
    // prefix, and only the digits are handed back.
    if (std::strncmp(d, "sha256:", 7) != 0 || !hash_is_sha256_hex_lower(d + 7) || !toolchain_url_allowed(u)) return false;
    *url = u;
    *digest = d + 7;
    return true;
}

static bool read_release_answer(const char* cache, std::string* json)
{
    char p[CODEGEN_LOG_PATH_MAX];
    if (!cache || !*cache || !codegen_path_join(p, sizeof p, cache, "release.json")) return false;
    FILE* f = std::fopen(p, "rb");
    if (!f) return false;
    char buf[8192];
    json->clear();
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && json->size() < 64 * 1024) json->append(buf, n);
    std::fclose(f);
    return true;
}

// Returns 1 once usable tools are there. A given zip wins over every download; otherwise the pack
// comes from the configured address or, in update mode, from the saved release answer. A failure
// before the swap keeps the installed pack.
int toolchain_ensure(int mode, const char* zip_path, char* error, size_t error_size, LauncherProgressFn progress,
                     void* user)
{
    if (error && error_size) error[0] = 0;
    char note[256];
    // An update has to go on even though working tools exist; in the other modes they end the call
    // here, before a given zip is looked at.
    if (mode != TOOLCHAIN_MODE_UPDATE && toolchain_probe_tools(note, sizeof note)) return 1;
    if (codegen_cancel_requested()) return fail(error, error_size, "Cancelled.");
    char cache[CODEGEN_LOG_PATH_MAX];
    if (!toolchain_writable_cache(cache, sizeof cache))
        return fail(error, error_size, "No writable toolchain cache (set DRAVIK_TOOLCHAIN_CACHE).");
    char target[CODEGEN_LOG_PATH_MAX];
    if (zip_path && *zip_path) {
        report(progress, user, 0.05f, "Installing toolchain from zip…");
        if (!codegen_path_join(target, sizeof target, cache, "offline")) return fail(error, error_size, "Bad toolchain cache.");
        if (!toolchain_extract_zip(zip_path, target, error, error_size)) return 0;
        select_pack(cache, "offline");
    } else if (mode == TOOLCHAIN_MODE_ZIP_OR_EXISTING) {
        return fail(error, error_size,
                    "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set DRAVIK_TOOLCHAIN_DIR. (%s)",
                    note);
    } else {
        std::string url, digest;
        if (mode == TOOLCHAIN_MODE_UPDATE) {
            std::string json;
            if (!read_release_answer(cache, &json) || !release_asset(json, &url, &digest))
                return fail(error, error_size,
                            "No verified toolchain update is known (the release lists no %s with a SHA-256 digest); "
                            "pick a zip instead.",
                            g_toolchain_settings.asset_name.c_str());
            // The release host's word alone does not make code safe to run:
            // the player pins the digest the release names before it is
            // installed, as for the first download.
            if (digest != g_toolchain_settings.pack_sha256)
                return fail(error, error_size,
                            "The toolchain update lists SHA-256 %s for %s. If you trust it, set it as PackSha256 "
                            "in config.ini [Toolchain] and update again.",
                            digest.c_str(), g_toolchain_settings.asset_name.c_str());
        } else {
            url = g_toolchain_settings.pack_url;
            digest = g_toolchain_settings.pack_sha256;
            if (url.empty() || digest.empty())
                return fail(error, error_size,
                            "Toolchain download is not set up: config.ini [Toolchain] needs PackUrl and its PackSha256. "
                            "Or pick a cmake-clang-v1 zip.");
        }
        report(progress, user, 0.05f,
               mode == TOOLCHAIN_MODE_UPDATE ? "Downloading toolchain update…"
                                             : "Downloading portable cmake/clang (this is large; one time per machine)…");
        char dl[CODEGEN_LOG_PATH_MAX], tmp[CODEGEN_LOG_PATH_MAX], dest[CODEGEN_LOG_PATH_MAX];
        if (!codegen_path_join(dl, sizeof dl, cache, "dl")) return fail(error, error_size, "Bad toolchain cache.");
        codegen_mkdir_p(dl);
        // Each download gets its own folder, so two runs at once do not write to the same file.
        if (!make_temp_dir(dl, "fetch-", tmp, sizeof tmp) ||
            !codegen_path_join(dest, sizeof dest, tmp, g_toolchain_settings.asset_name.c_str()))
            return fail(error, error_size, "Cannot create a download folder in %s.", dl);
        std::error_code ec;
        int ok = toolchain_download(url.c_str(), dest, digest.c_str(), progress, user, 0.05f, 0.70f, error, error_size);
        if (ok) {
            report(progress, user, 0.70f, "Unpacking toolchain…");
            // Uses the part of the bar after the download's 0.05 to 0.70. The target is replaced
            // only after the hash check has passed.
            ok = codegen_path_join(target, sizeof target, cache, "latest") &&
                 toolchain_extract_zip(dest, target, error, error_size);
        }
        // Runs after success and failure alike, so the large zip does not stay in the cache.
        fs::remove_all(tmp, ec);
        if (!ok) return 0;
        select_pack(cache, "latest");
    }
    report(progress, user, 0.95f, "Checking toolchain…");
    // Unpacking alone is not success: the tools are probed again, and what is wrong with them
    // becomes the error text.
    if (!toolchain_probe_tools(note, sizeof note))
        return fail(error, error_size, "Toolchain installed but unusable: %s", note);
    report(progress, user, 1.0f, "Toolchain ready");
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] Update check
// ---------------------------------------------------------------------------
static int compare_with_answer(const char* cache, const char* installed, char* latest, size_t latest_size)
{
    std::string json;
    if (!read_release_answer(cache, &json)) return 0;
    if (!codegen_json_string_field(json.c_str(), "tag_name", latest, latest_size)) return 0;
    return codegen_version_newer(installed, latest);
}

// The check without network use: it compares the installed pack with the answer that
// toolchain_update_query() last saved.
int toolchain_update_check(char* installed, size_t installed_size, char* latest, size_t latest_size)
{
    if (installed && installed_size) installed[0] = 0;
    if (latest && latest_size) latest[0] = 0;
    // Must come before pack_dir is read, in this function and in the query below.
    toolchain_export_env();
    if (!g_codegen.pack_dir[0]) return 0;
    if (!toolchain_pack_version(g_codegen.pack_dir, installed, installed_size)) return 0;
    std::vector<std::string> caches = toolchain_cache_dirs();
    if (caches.empty()) return 0;
    return compare_with_answer(caches[0].c_str(), installed, latest, latest_size);
}

// The check that asks the network, and only if the settings allow it. Failures return 0, the same
// as no update; a failed fetch is also noted on stderr.
int toolchain_update_query(char* installed, size_t installed_size, char* latest, size_t latest_size)
{
    if (installed && installed_size) installed[0] = 0;
    if (latest && latest_size) latest[0] = 0;
    if (!g_toolchain_settings.check_updates) return 0;
    toolchain_export_env();
    if (!g_codegen.pack_dir[0] || !toolchain_pack_version(g_codegen.pack_dir, installed, installed_size)) return 0;
    char cache[CODEGEN_LOG_PATH_MAX], p[CODEGEN_LOG_PATH_MAX];
    if (!toolchain_writable_cache(cache, sizeof cache)) return 0;
    std::string answer;
    char error[256];
    if (!toolchain_fetch_text(g_toolchain_settings.query_url.c_str(), &answer, error, sizeof error)) {
        std::fprintf(stderr, "korvane-codegen: update check failed: %s\n", error);
        return 0;
    }
    char tag[64];
    // An answer without a tag is dropped here, so it does not overwrite the last good
    // release.json.
    if (!codegen_json_string_field(answer.c_str(), "tag_name", tag, sizeof tag)) return 0;
    if (!codegen_path_join(p, sizeof p, cache, "release.json") || !write_small_file(p, answer)) return 0;
    // Compares through the file just written, so this result and a later toolchain_update_check()
    // rest on the same saved form.
    return compare_with_answer(cache, installed, latest, latest_size);
}
