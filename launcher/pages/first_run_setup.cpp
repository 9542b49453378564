// The first-run setup: the modal "First-run setup" over the main window
// while a title still has to be generated (or its picks were cleared), with
// its toolchain page and its main page (BIOS, game file, "Generate &
// rebuild"), and the "Setup progress" modal that replaces it while a job
// runs. The job poll runs from here.
//
// Owns nothing but per-frame drawing; every action goes through the job
// starters. Never: starts anything whose preconditions do not hold (a
// blocked button is disabled and says why in its tooltip), or lets the
// setup be dismissed other than by completing it, starting a job or Quit.
//
// Index of this file
//   [SECTION] Small drawing helpers
//   [SECTION] Queries and commits
//   [SECTION] Toolchain page
//   [SECTION] Main page
//   [SECTION] The modals
#include "launcher/pages/first_run_setup.h"

#include <imgui.h>
#include <spawn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/jobs/setup_job_starters.h"
#include "launcher/media/builtin_browser.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/file_picker.h"
#include "launcher/media/media_views.h"
#include "launcher/media/picker_request.h"
#include "launcher/media/selection_files.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

// Draws the setup anew on each frame from LauncherState, with oui_first_run_setup as the entry. It
// polls the job first and then shows one thing: the progress modal for a job that is not quiet,
// the built-in browser, the toolchain page while setup_gate_open is 0 and the host has a toolchain
// check, or the main page. Buttons and picker callbacks start jobs or change the state, and a
// later frame reads the outcome back. oui_setup_complete decides whether the setup may end, and
// oui_setup_commit asks it again before it saves the selection and closes the wizard.
extern char** environ;

// ---------------------------------------------------------------------------
// [SECTION] Small drawing helpers
// ---------------------------------------------------------------------------
namespace {

// ImGui finds a popup by this string as well as showing it as the title, so the open, query and
// begin calls must all use the same constant.
const char kSetupPopup[] = "First-run setup";
const char kBusyPopup[] = "Setup progress";
// Used when the descriptor names no repository. The toolchain page appends "/releases" to
// whichever address it uses, so the address should not end in a slash.
const char kDefaultRepository[] = "https://github.com/korvane-project/dravik-toolchains";

ImVec4 colour(const ThemePalette* p, int i)
{
    // The four floats of a palette row are red, green, blue and alpha, in the order ImVec4 takes
    // them; i has to be one of the THEME_ colour indexes.
    return ImVec4(p->colours[i][0], p->colours[i][1], p->colours[i][2], p->colours[i][3]);
}

void text_wrapped_coloured(const ThemePalette* p, int c, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour(p, c));
    ImGui::TextWrapped("%s", oui_text_or_empty(text));
    ImGui::PopStyleColor();
}

void heading(const ThemePalette* p, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour(p, THEME_ACCENT));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Tooltips wrap: some are whole sentences.
void tooltip(const char* text)
{
    // A null or empty text means no tooltip, which lets callers pass nullptr when there is nothing
    // to explain. Without AllowWhenDisabled, ImGui reports a disabled item as not hovered, and the
    // reason for a blocked button would never show.
    if (!text || !*text || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(460);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A button that draws disabled (and does nothing) when enabled is false;
// its tooltip shows either way.
bool button(const char* label, const ImVec2& size, bool enabled, const char* why_not)
{
    if (!enabled) ImGui::BeginDisabled();
    bool pressed = ImGui::Button(label, size);
    if (!enabled) ImGui::EndDisabled();
    // The tooltip asks about the last item drawn, so it has to follow the button with no other
    // widget between them.
    tooltip(why_not);
    return enabled && pressed;
}

// A link that opens an https address with the desktop's opener (an
// argument vector, never a shell); its tooltip shows the address.
void link(const ThemePalette* p, const char* label, const char* url)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour(p, THEME_ACCENT));
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(colour(p, THEME_ACCENT)));
        ImGui::SetTooltip("%s", url);
    }
    // The scheme test guards only the opening: another kind of address still gets its underline
    // and tooltip, but a click on it does nothing.
    if (!ImGui::IsItemClicked() || std::strncmp(url, "https://", 8) != 0) return;
    // The first opener that exists and is executable is used, and the break below keeps one click
    // from opening the page twice. With none of the three present the click has no effect.
    for (const char* dir : {"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"}) {
        if (access(dir, X_OK) != 0) continue;
        char* argv[] = {const_cast<char*>(dir), const_cast<char*>(url), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child closes every descriptor from 3 up, so the opener and the browser it starts
        // keep only the standard streams and do not hold the launcher's files or devices open.
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        pid_t pid;
        posix_spawn(&pid, dir, &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        break;
    }
}

// "OK" or "Needed", then a path (or the empty text) shortened to width.
void status_row(const ThemePalette* p, bool ok, const char* path, const char* empty, float width)
{
    // The verdict and the path are independent. A PlayStation title with no BIOS file chosen can
    // show "OK" followed by "OpenBIOS", because ok comes from the caller while the muted text
    // comes from the path being empty.
    ImGui::PushStyleColor(ImGuiCol_Text, colour(p, ok ? THEME_GOOD : THEME_WARNING));
    ImGui::TextUnformatted(ok ? "OK" : "Needed");
    ImGui::PopStyleColor();
    ImGui::SameLine();
    char shown[320];
    bool has = path && *path;
    oui_fit_text_ellipsis(has ? path : empty, width, shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(p, has ? THEME_TEXT : THEME_TEXT_MUTED));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
}

// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 other.
int console_kind(const LauncherState* s)
{
    // The search is case-sensitive and takes a match anywhere in the name. A name with just "GAME
    // BOY" in it gives 0, as the whole "GAME BOY ADVANCE" is needed for 2.
    const char* n = s->system_name ? s->system_name : "";
    if (std::strstr(n, "PLAYSTATION")) return 1;
    if (std::strstr(n, "GAME BOY ADVANCE")) return 2;
    if (std::strstr(n, "SUPER NINTENDO")) return 3;
    return 0;
}

const char* title_of(const LauncherState* s) { return s->title && *s->title ? s->title : "this game"; }
const char* noun_of(const LauncherState* s) { return s->media_noun && *s->media_noun ? s->media_noun : "ROM"; }
bool disc_media(const LauncherState* s) { return oui_is_disc_media(s); }
bool uses_bios(const LauncherState* s) { return s->media.bios_hooks.bios_used; }
// A title that uses no BIOS counts as ready, so callers need not ask uses_bios first.
bool bios_ready(const LauncherState* s) { return !uses_bios(s) || s->media.bios.bios_ready; }
bool bios_needs_prepare(const LauncherState* s) { return oui_bios_needs_prepare(s); }
// Accepts every status except unknown and failed, so a disc that has not been checked yet blocks
// the setup just as a bad one does.
bool disc_accepted(const LauncherState* s)
{
    int32_t status = s->media.disc_info.status;
    return status != DISC_STATUS_UNKNOWN && status != DISC_STATUS_FAILED;
}
// Titles with fewer than two discs pass at once. With three discs, two located ones give false and
// the third makes it true.
bool set_located(const LauncherState* s) { return oui_disc_count(s) < 2 || oui_discs_located(s) >= oui_disc_count(s); }
bool has_prepare(const LauncherState* s) { return s->desc.prepare_with_progress || s->desc.prepare; }
bool build_required(const LauncherState* s) { return s->desc.reopen_setup_after_job != 0; }
// A path alone is not enough: the size text must have moved on from its "--" placeholder, so a
// selected file that has not been measured still counts as missing.
bool game_measured(const LauncherState* s)
{
    const RomGameBlock& g = s->media.game;
    return g.game_selected && g.game_path[0] && std::strcmp(g.game_size_text, "--") != 0;
}
// Holds only for a working toolchain that is out of date. A missing one is an install and not an
// update, and once the player has chosen to keep the old one the offer stays away until Back
// clears that choice.
bool update_offered(const LauncherState* s)
{
    const LauncherJobsUi& j = s->jobs;
    return j.toolchain_ok && j.toolchain_outdated && !j.toolchain_outdated_acknowledged;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Queries and commits
// ---------------------------------------------------------------------------
bool oui_setup_complete(const LauncherState* s)
{
    // These tests apply to every title. A running job blocks completion too, since its result may
    // still change the answers.
    if (s->jobs.job_busy || !bios_ready(s) || bios_needs_prepare(s) || !set_located(s)) return false;
    // A title with two or more discs is covered by set_located above; just the single-image titles
    // need a measured game file here.
    if (oui_disc_count(s) < 2 && !game_measured(s)) return false;
    if (build_required(s) && !s->build_succeeded) return false;
    if (disc_media(s) && !disc_accepted(s)) return false;
    // Netplay asks for more than an accepted disc: the track layout must have passed as well, so
    // the same image can complete the setup offline and be held back with netplay on.
    if (disc_media(s) && s->netplay_enabled && !s->media.disc_info.track_layout_ok) return false;
    return true;
}

// Checks completeness again, so a call at the wrong moment changes nothing. The selection is saved
// before the wizard flag drops, and the old job messages are cleared so that they do not turn up
// again if the setup is opened later.
void oui_setup_commit(LauncherState* s)
{
    if (!oui_setup_complete(s)) return;
    oui_save_selection(s);
    s->jobs.setup_wizard_open = false;
    s->jobs.job_status_text[0] = 0;
    s->jobs.job_error_text[0] = 0;
}

// Tells whether the toolchain page may go on. With no toolchain check in the host there is nothing
// to wait for. If a toolchain is missing or an update is offered, automatic download is enough by
// itself; with it switched off, a zip path must have been picked.
bool oui_toolchain_step_ready(const LauncherState* s)
{
    const LauncherJobsUi& j = s->jobs;
    if (!s->desc.toolchain_check) return true;
    if (j.job_busy) return false;
    if ((!j.toolchain_ok || update_offered(s)) && !j.toolchain_auto_download) return j.toolchain_zip_path[0] != 0;
    return true;
}

// Does nothing unless an update is on offer, so it cannot be used to pass the page without a
// toolchain. Opening the gate makes the next frame draw the main page, where the status text set
// here appears.
void oui_keep_current_toolchain(LauncherState* s)
{
    if (!s->desc.toolchain_check || !update_offered(s)) return;
    s->jobs.toolchain_outdated_acknowledged = true;
    s->jobs.setup_gate_open = 1;
    s->jobs.job_error_text[0] = 0;
    oui_copy(s->jobs.job_status_text, "Keeping current toolchain — continue with BIOS and disc.");
}

static void job_texts(const LauncherState* s, const ThemePalette* p)
{
    if (s->jobs.job_status_text[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        text_wrapped_coloured(p, THEME_GOOD, s->jobs.job_status_text);
    }
    if (s->jobs.job_error_text[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        text_wrapped_coloured(p, THEME_WARNING, s->jobs.job_error_text);
    }
    // A failed build: the end of its log, in a box of its own that opens
    // scrolled to the last line.
    if (s->jobs.job_log_tail[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        text_wrapped_coloured(p, THEME_TEXT_MUTED, "The end of the build log (the previous program is unchanged):");
        // Eight text lines plus the padding above and below them; a longer log scrolls inside the
        // box and does not stretch the setup window.
        const float h = ImGui::GetTextLineHeightWithSpacing() * 8 + ImGui::GetStyle().WindowPadding.y * 2;
        ImGui::BeginChild("##build_log_tail", ImVec2(ImGui::GetContentRegionAvail().x, h), true,
                          ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PushStyleColor(ImGuiCol_Text, colour(p, THEME_TEXT_MUTED));
        ImGui::TextUnformatted(s->jobs.job_log_tail);
        ImGui::PopStyleColor();
        // Done only on the frame the box appears. Doing it on each frame would pull the player
        // back to the end whenever they scrolled up to read.
        if (ImGui::IsWindowAppearing()) ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
    }
}

// A ROM the generator refused only for its internal checksum: homebrew and
// test ROMs often leave it unset, so the player may generate anyway.
static void checksum_offer(LauncherState* s, const ThemePalette* p)
{
    const LauncherJobsUi& j = s->jobs;
    // The offer is tied to the error it answers: once job_error_text is cleared or another job
    // runs, it goes away. A host without the callback has no way to permit the ROM, so it gets no
    // offer.
    if (!j.checksum_refused || !j.job_error_text[0] || j.job_busy || !s->desc.prepare_allow_bad_checksum) return;
    ImGui::Dummy(ImVec2(0, 6));
    text_wrapped_coloured(p, THEME_WARNING,
                          "Homebrew and test ROMs often leave the internal checksum unset, and then this is harmless. "
                          "A commercial ROM whose checksum does not match is usually a damaged or modified copy, and "
                          "the build made from it may not play as it should.");
    ImGui::Dummy(ImVec2(0, 4));
    if (button("Generate anyway##setup", ImVec2(240, 32), game_measured(s), "Select a ROM first")) {
        // The permission has to be given before the job starts, or the generator would refuse the
        // same ROM again.
        s->desc.prepare_allow_bad_checksum();
        oui_start_disc_prepare_job(s, s->media.game.game_path);
    }
}

static void pick_game(LauncherState* s, int kind)
{
    char title[96];
    // Only the PlayStation title lists file types; noun_of fills in the rest, for instance "Select
    // ROM" when the title names no medium.
    if (kind == 1)
        std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", noun_of(s));
    else
        std::snprintf(title, sizeof title, "Select %s", noun_of(s));
    const char* const* patterns = nullptr;
    int count = 0;
    const char* description = nullptr;
    oui_game_file_patterns(s, &patterns, &count, &description);
    oui_pick_game_file(s, title, patterns, count, description, true);
}

static void pick_zip(LauncherState* s)
{
    PickerRequest r;
    r.kind = PICKER_OPEN;
    r.title = "Select cmake-clang-v1 toolchain zip";
    r.patterns = {"*.zip"};
    r.filter_description = "Toolchain zip archives";
    r.start_path = s->jobs.toolchain_zip_path;
    r.setup_window = true;
    // The callback keeps the state pointer and may run on a later frame, so the state must outlive
    // the request. A null or empty path leaves the zip chosen earlier in place.
    r.completion = [s](const char* path) {
        if (path && *path) oui_copy(s->jobs.toolchain_zip_path, path);
    };
    oui_run_picker_request(s, std::move(r));
}

// ---------------------------------------------------------------------------
// [SECTION] Toolchain page
// ---------------------------------------------------------------------------
static void toolchain_page(LauncherState* s, const ThemePalette* p)
{
    LauncherJobsUi& j = s->jobs;
    // Read once, so the heading, text, colours and buttons of this frame all agree on whether this
    // is an update or a first install.
    const bool update = update_offered(s);
    const char* repo = s->desc.toolchain_repository_url && *s->desc.toolchain_repository_url
                           ? s->desc.toolchain_repository_url
                           : kDefaultRepository;
    heading(p, update ? "Toolchain update" : "Build tools");
    char text[512];
    if (update)
        std::snprintf(text, sizeof text,
                      "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current install "
                      "for this session, or install from an offline zip.",
                      title_of(s));
    else
        std::snprintf(text, sizeof text,
                      "%s builds game sources on your machine. Install the portable cmake/clang pack (cmake-clang-v1), "
                      "or provide a matching zip for offline setup.",
                      title_of(s));
    text_wrapped_coloured(p, THEME_TEXT_MUTED, text);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextUnformatted("1. Portable toolchain");
    ImGui::TextWrapped("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across "
                       "titles (no per-game version pin). Uncheck to browse a local zip instead (for offline machines, "
                       "grab a release asset from the repo below).");
    // The version row is skipped when there is no update and no installed version is known.
    // Otherwise a missing version is drawn as a dash, so that the row keeps its shape.
    if (update || j.toolchain_version_text[0]) {
        std::snprintf(text, sizeof text, "Installed: %s   Latest: %s",
                      j.toolchain_version_text[0] ? j.toolchain_version_text : "\xE2\x80\x94",
                      j.toolchain_latest_text[0] ? j.toolchain_latest_text : "\xE2\x80\x94");
        ImGui::PushStyleColor(ImGuiCol_Text, colour(p, update ? THEME_WARNING : THEME_GOOD));
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
    }
    ImGui::TextUnformatted("Source / manual download:");
    ImGui::SameLine();
    // The searched text is 11 characters long, so adding 11 leaves just the owner and repository
    // name as the label. An address on another host is shown whole.
    const char* slash = std::strstr(repo, "github.com/");
    link(p, slash ? slash + 11 : repo, repo);
    // Switching between download and zip drops the last error, since it belonged to the way the
    // player has just left.
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                        &j.toolchain_auto_download))
        j.job_error_text[0] = 0;
    if (!j.toolchain_auto_download) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::TextUnformatted("Toolchain zip");
        ImGui::TextUnformatted("Select a cmake-clang-v1-*.zip from the dravik-toolchains releases.");
        std::string releases = std::string(repo) + "/releases";
        link(p, "Open dravik-toolchains releases", releases.c_str());
        status_row(p, j.toolchain_zip_path[0] != 0, j.toolchain_zip_path, "(none selected)", 320);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button("Browse zip…##tc", ImVec2(128, 32))) pick_zip(s);
        ImGui::PopStyleVar();
    }
    job_texts(s, p);
    ImGui::Dummy(ImVec2(0, 14));
    // The same test drives the button and its tooltip, so the reason appears exactly when the
    // button is blocked.
    bool ready = oui_toolchain_step_ready(s);
    if (button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), ready,
               ready ? nullptr : "Enable automatic download or select a toolchain zip"))
        oui_start_toolchain_job(s);
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) oui_keep_current_toolchain(s);
        tooltip("Keep the installed toolchain for this session.");
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Main page
// ---------------------------------------------------------------------------
static void main_intro(LauncherState* s, const ThemePalette* p, int k, bool b, bool generated, bool prepare_bios)
{
    char head[160], text[640];
    const char* t = title_of(s);
    const char* noun = noun_of(s);
    // The cases go from the most specific to the most general: a BIOS the host can prepare itself,
    // a BIOS that needs a rebuild, a finished build that lacks its picks, and last a setup with
    // nothing done. A BIOS case must win over the finished build, because that build cannot use
    // the chosen BIOS yet.
    if (bios_needs_prepare(s) && oui_bios_prepare_available(s)) {
        // Host texts go through "%s", so a percent sign in them is printed and not read as a
        // format.
        std::snprintf(head, sizeof head, "%s", oui_bios_prepare_title(s));
        std::snprintf(text, sizeof text, "%s", oui_bios_prepare_text(s));
    } else if (prepare_bios) {
        std::snprintf(head, sizeof head, "Rebuild required for this BIOS");
        std::snprintf(text, sizeof text,
                      "%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild "
                      "to compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
                      t);
    } else if (generated) {
        if (b)
            std::snprintf(head, sizeof head, "Confirm BIOS and %s", noun);
        else
            std::snprintf(head, sizeof head, "Confirm %s", noun);
        // Only a pick an earlier run made and this one lost is said to be
        // cleared: on a first start there never was one.
        const bool lost = s->media.previous_pick_lost;
        // With lost set, the sentence goes on to say that the picks were cleared; without it, the
        // two later variants just end in a full stop.
        if (k == 1 && b)
            std::snprintf(text, sizeof text,
                          "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                          "Redump-style .cue with sibling .bin tracks so %s can launch.%s",
                          t, lost ? " Your previous disc/BIOS picks were cleared from settings." : "");
        else if (b)
            std::snprintf(text, sizeof text, "This build is already ready. Confirm a BIOS image and a playable %s below%s",
                          noun, lost ? " — previous picks were cleared from settings." : ".");
        else
            std::snprintf(text, sizeof text, "This build is already ready. Confirm a playable %s below%s", noun,
                          lost ? " — the previous pick was cleared from settings." : ".");
    } else {
        std::snprintf(head, sizeof head, "Setup required");
        if (k == 1 && b)
            std::snprintf(text, sizeof text, "%s needs a %s to launch. You must legally own the dumps.", t, noun);
        else if (k == 2 && b)
            std::snprintf(text, sizeof text,
                          "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                          "below (you must legally own these dumps).",
                          t, noun);
        else if (k == 3)
            std::snprintf(text, sizeof text,
                          "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                          "legally own this dump).",
                          t, noun);
        else if (b)
            std::snprintf(text, sizeof text,
                          "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                          "legally own these dumps).",
                          t, noun);
        else
            std::snprintf(text, sizeof text,
                          "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                          "dump).",
                          t, noun);
    }
    heading(p, head);
    text_wrapped_coloured(p, THEME_TEXT_MUTED, text);
}

static void bios_step(LauncherState* s, const ThemePalette* p, int k)
{
    const char* picker = k == 2 ? "Select GBA BIOS (gba_bios.bin)"
                         : k == 1 ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                  : "Select BIOS file";
    const char* empty = k == 1 ? "OpenBIOS" : "(none selected)";
    if (k == 2) {
        heading(p, "1. GBA BIOS (required)");
        ImGui::TextWrapped("gba_bios.bin, 16 KB (SHA-1 300c2007…), dumped from a Game Boy Advance. Setup packages do "
                           "not ship a redistributable GBA BIOS.");
    } else {
        heading(p, k == 1 ? "1. PlayStation BIOS (optional)" : "1. BIOS");
        ImGui::TextWrapped("%s", k == 1 ? "Optional — OpenBIOS is used unless you browse for a retail dump (exactly "
                                          "512 KB)."
                                        : "Browse for a BIOS image required by this console.");
    }
    // "OK" needs both conditions: a BIOS can be readable and accepted while the program still has
    // to be prepared for it, and that must show as "Needed".
    status_row(p, bios_ready(s) && !bios_needs_prepare(s), s->settings.bios_path, empty, 300);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button("Browse BIOS##setup", ImVec2(120, 32))) oui_bios_picker(s, picker, true);
    ImGui::PopStyleVar();
    if (k == 1) {
        ImGui::SameLine();
        bool has = s->settings.bios_path[0] != 0;
        // Enabled only while a BIOS file is chosen; with none, OpenBIOS is already in use and the
        // tooltip says so.
        if (button("Use OpenBIOS##setup", ImVec2(128, 32), has,
                   has ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."))
            oui_select_bios(s, "");
    }
    const BiosBlock& bb = s->media.bios;
    // The "or" binds before the question mark: either a warning from the check or a pending
    // preparation colours the message as a warning, and anything else is muted.
    if (bb.bios_message[0])
        text_wrapped_coloured(p, bb.bios_warn || bios_needs_prepare(s) ? THEME_WARNING : THEME_TEXT_MUTED,
                              bb.bios_message);
    ImGui::Dummy(ImVec2(0, 12));
}

// Shared by the disc list of a multi-disc title and the single-image text of a PlayStation title,
// so both give the same advice.
static const char kDiscHelp[] =
    "Disc games need a .cue + .bin dump of the disc, a .chd compressed dump or an official re-release image (.car); a "
    "single-track .bin or .iso cannot be converted to multitrack. Redump-style dumps are the usual source; you can make "
    "one from your own disc with redumper. Always point Generate at the .cue when one exists.";

static void game_step(LauncherState* s, const ThemePalette* p, int k, bool b)
{
    // The steps are numbered by what is drawn: without a BIOS step the game is step 1, and
    // generate_step moves from 3 to 2 in the same way.
    const char* number = b ? "2" : "1";
    char text[256];
    // A disc set has a list of its own with its own pickers. It returns here because everything
    // below handles the one selected game file.
    if (oui_disc_count(s) >= 2) {
        std::snprintf(text, sizeof text, "%s. Disc images (%d)", number, oui_disc_count(s));
        heading(p, text);
        static const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
        oui_setup_disc_list(s, p, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", kDiscHelp,
                            s->jobs.job_status_text, sizeof s->jobs.job_status_text);
        return;
    }
    std::snprintf(text, sizeof text, "%s. %s image", number, noun_of(s));
    heading(p, text);
    if (k == 1)
        ImGui::TextWrapped("%s", kDiscHelp);
    else
        ImGui::TextUnformatted(k == 2 ? "Select your verified Game Boy Advance ROM (.gba)."
                               : k == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                        : "Select your game ROM file.");
    // A cartridge image only has to be measured, whereas a disc must also have been accepted; a
    // disc still being checked therefore shows as "Needed".
    bool ok = game_measured(s) && (!disc_media(s) || disc_accepted(s));
    status_row(p, ok, s->media.game.game_selected ? s->media.game.game_path : "", "(none selected)", 360);
    ImGui::SameLine();
    std::snprintf(text, sizeof text, "Browse %s##setup", noun_of(s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(text, ImVec2(128, 32))) pick_game(s, k);
    ImGui::PopStyleVar();
    if (disc_media(s)) oui_disc_verdict_rows(s, p, ImGui::GetContentRegionAvail().x);
    if (k == 1 && s->media.game.game_selected) {
        const char* dot = std::strrchr(s->media.game.game_path, '.');
        // The comparison ignores case, so "GAME.BIN" gets the advice too. It is only a hint: the
        // pick stays, and nothing here blocks on it.
        if (dot && (!strcasecmp(dot, ".bin") || !strcasecmp(dot, ".img"))) {
            std::snprintf(text, sizeof text,
                          "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                          "discs are handled correctly.",
                          dot);
            text_wrapped_coloured(p, THEME_WARNING, text);
        }
    }
}

static void generate_step(LauncherState* s, const ThemePalette* p, int k, bool b)
{
    ImGui::Dummy(ImVec2(0, 12));
    const LauncherDescriptor& d = s->desc;
    char text[256];
    // A title from the descriptor replaces only the words; the step number is always worked out
    // here.
    if (d.setup_step_title && *d.setup_step_title)
        std::snprintf(text, sizeof text, "%s. %s", b ? "3" : "2", d.setup_step_title);
    else
        std::snprintf(text, sizeof text, "%s. %s", b ? "3" : "2",
                      k == 1 ? "Generate from disc" : "Convert raw dump (optional)");
    heading(p, text);
    const char* help = d.prepare_tooltip && *d.prepare_tooltip
                           ? d.prepare_tooltip
                           : k == 1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file "
                                      ".bin/.car) with the local SDK, then verifies digests against the game identity. "
                                      "Always point Generate at the .cue when one exists."
                                    : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                      "here. Output is written next to the game.";
    ImGui::TextWrapped("%s", help);
    // The first match wins: the host's own label, then "Generate & rebuild…" when a build follows
    // the preparation and the host can rebuild, then the wording for the console.
    const char* label = d.prepare_label && *d.prepare_label                 ? d.prepare_label
                        : (d.chain_build_after_prepare && d.rebuild)          ? "Generate & rebuild…"
                        : k == 1                                              ? "Prepare disc…"
                                                                              : "Convert raw dump…";
    // There are two ways to get the input. With this flag the game picked in the step above is
    // used, so the button waits for it to be measured. Without it the button opens a picker, and
    // the file chosen there is the input.
    if (d.generate_uses_selection) {
        char why[160];
        std::snprintf(why, sizeof why, "Select a verified %s first", noun_of(s));
        bool ready = game_measured(s) && !s->jobs.job_busy;
        // The help above says what it does; a tooltip only says why not.
        if (button(label, ImVec2(240, 32), ready, ready ? nullptr : why))
            oui_start_disc_prepare_job(s, s->media.game.game_path);
    } else if (ImGui::Button(label, ImVec2(240, 32))) {
        PickerRequest r;
        r.kind = PICKER_OPEN;
        r.title = k == 1 ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert";
        if (k == 1)
            r.patterns = {"*.cue", "*.bin", "*.car"};
        else
            r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        r.filter_description = k == 1 ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump";
        r.setup_window = true;
        // Picking a file starts the job directly, with no second confirmation; a null or empty
        // path starts nothing. The state pointer must stay valid until the picker answers.
        r.completion = [s](const char* path) {
            if (path && *path) oui_start_disc_prepare_job(s, path);
        };
        oui_run_picker_request(s, std::move(r));
    }
}

// A program rebuilt earlier sits in the build directory: offered, never
// started by itself.
static void rebuilt_offer(LauncherState* s, const ThemePalette* p)
{
    const char* path = s->desc.rebuilt_program_path;
    if (!path || !*path) return;
    ImGui::Dummy(ImVec2(0, 12));
    heading(p, "Rebuilt game found");
    char shown[320];
    oui_fit_text_ellipsis(path, 420, shown, sizeof shown);
    ImGui::TextWrapped("This is the setup build. A rebuilt game is ready: %s", shown);
    if (button("Start the rebuilt game##setup", ImVec2(240, 32), !s->jobs.job_busy,
               "Starts the rebuilt program with its launcher; this one closes.")) {
        // The path is stored along with the action because the relaunch needs a program to start.
        // The non-zero action also closes the setup popup at the end of this frame.
        oui_copy(s->relaunch_path, path);
        s->action = LAUNCHER_ACTION_RELAUNCH;
    }
}

static void main_page(LauncherState* s, const ThemePalette* p)
{
    const int k = console_kind(s);
    const bool b = uses_bios(s);
    const bool generated = oui_generate_available(s);
    // True only when the host has no preparation of its own for the BIOS, which leaves a full
    // rebuild as the way to use it.
    const bool prepare_bios = bios_needs_prepare(s) && !s->desc.bios_prepare;
    main_intro(s, p, k, b, generated, prepare_bios);
    ImGui::Dummy(ImVec2(0, 10));
    if (b) bios_step(s, p, k);
    game_step(s, p, k, b);
    // The step is left out once the build counts as generated, and also when the host offers
    // neither form of the prepare callback, as its button would then have nothing to run.
    const bool generate_step_shown = !generated && has_prepare(s);
    if (generate_step_shown) generate_step(s, p, k, b);
    rebuilt_offer(s, p);
    job_texts(s, p);
    checksum_offer(s, p);
    ImGui::Dummy(ImVec2(0, 14));

    if (s->desc.toolchain_check) {
        if (oui_dialog_cancel_button("Back", ImVec2(100, 34))) {
            // Gate 0 brings the toolchain page back on the next frame. Clearing the
            // acknowledgement lets an update that was skipped be offered again there.
            s->jobs.setup_gate_open = 0;
            s->jobs.toolchain_outdated_acknowledged = false;
            s->jobs.job_error_text[0] = 0;
            s->jobs.job_status_text[0] = 0;
        }
        ImGui::SameLine();
    }
    // When a build is required and the generate step is on the page, that step already compiles
    // the BIOS in. A second button for the same work is avoided by falling through to the next
    // case.
    if (bios_needs_prepare(s) && !(build_required(s) && generate_step_shown)) {
        const char* why = oui_play_block_reason(s);
        // The reason does two jobs: a null one enables the button, and any other text becomes the
        // tooltip of the disabled button.
        if (button(s->desc.bios_prepare ? oui_bios_prepare_label(s) : "Generate & rebuild", ImVec2(220, 34), !why, why))
            oui_start_bios_prepare_checked(s);
        ImGui::SameLine();
        if (ImGui::Button("Use OpenBIOS", ImVec2(130, 34))) oui_select_bios(s, "");
        tooltip("Play now with the bundled OpenBIOS (no rebuild).");
        ImGui::SameLine();
    } else if (build_required(s)) {
        // No confirm button: the setup closes by itself once the build of
        // this run is done (unless it ends in the relaunch).
        if (oui_setup_complete(s) && s->action != LAUNCHER_ACTION_RELAUNCH) oui_setup_commit(s);
    } else {
        char label[96];
        if (generated && b)
            std::snprintf(label, sizeof label, "Confirm BIOS and %s", noun_of(s));
        else if (generated)
            std::snprintf(label, sizeof label, "Confirm %s", noun_of(s));
        else
            std::snprintf(label, sizeof label, "Continue to launcher");
        char why[160] = "";
        bool complete = oui_setup_complete(s);
        // Gives one reason, the first that applies, in the order the player would deal with them:
        // pick a game, wait for the job, then settle the BIOS. The last text covers what remains,
        // such as a disc that was not accepted.
        if (!complete) {
            if (!game_measured(s))
                std::snprintf(why, sizeof why, "Select a %s first", noun_of(s));
            else if (s->jobs.job_busy)
                std::snprintf(why, sizeof why, "Wait for the current job to finish");
            else if (bios_needs_prepare(s))
                std::snprintf(why, sizeof why, "%s",
                              s->desc.bios_prepare ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                   : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
            else if (!bios_ready(s))
                std::snprintf(why, sizeof why, "BIOS check required");
            else
                std::snprintf(why, sizeof why, "Disc mount / track layout not accepted");
        }
        if (button(label, ImVec2(220, 34), complete, complete ? nullptr : why)) oui_setup_commit(s);
        ImGui::SameLine();
    }
}

// ---------------------------------------------------------------------------
// [SECTION] The modals
// ---------------------------------------------------------------------------
// The longest prefix of text (cut on a character boundary, by bisection)
// that fits two lines of the given width with "…" after it.
static void two_line_text(const char* text, float width, char* out, size_t size)
{
    // Two lines plus one item gap. With a line height of 13 and a gap of 4 the limit is 30: two
    // wrapped lines measure 26 and fit, three measure 39 and do not.
    const float limit = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().ItemSpacing.y;
    auto height = [&](const char* t) { return ImGui::CalcTextSize(t, nullptr, false, width).y; };
    oui_copy_text(out, size, text);
    if (height(out) <= limit + 0.5f) return;
    size_t lo = 0, hi = std::strlen(text);
    char candidate[512];
    while (lo < hi) {
        // Rounds up so that the loop ends: with lo 4 and hi 5 it tries 5, and then either lo
        // becomes 5 or hi becomes 4. Rounding down would try 4 again and again.
        size_t mid = (lo + hi + 1) / 2;
        size_t cut = oui_utf8_fit(text, mid);
        // The four bytes held back leave room for the three bytes of the "…" appended next.
        oui_copy_text_n(candidate, sizeof candidate - 4, text, cut);
        std::strcat(candidate, "\xE2\x80\xA6");
        if (height(candidate) <= limit + 0.5f)
            lo = mid;
        else
            hi = mid - 1;
    }
    // lo is a byte count that may fall inside a character, so it goes through the same boundary
    // cut as the candidates did.
    size_t cut = oui_utf8_fit(text, lo);
    oui_copy_text_n(out, size > 4 ? size - 4 : size, text, cut);
    std::strcat(out, "\xE2\x80\xA6");
}

void oui_setup_busy_modal(LauncherState* s, const ThemePalette* p)
{
    LauncherJobsUi& j = s->jobs;
    oui_next_modal_in_window(480);
    // Opened only when it is not open yet, because opening it again on each frame would restart
    // the popup.
    if (j.job_busy && !ImGui::IsPopupOpen(kBusyPopup)) ImGui::OpenPopup(kBusyPopup);
    if (!ImGui::BeginPopupModal(kBusyPopup, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
        return;
    // Covers a caller that still draws the modal after the job has ended: the popup closes itself
    // here, since it offers the player no way to dismiss it.
    if (!j.job_busy) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const LauncherDescriptor& d = s->desc;
    // The running job's own title comes first, then the host's label for the prepare step, then a
    // plain word, so the heading is never empty.
    heading(p, j.job_title[0] ? j.job_title : d.prepare_label && *d.prepare_label ? d.prepare_label : "Setup");
    char text[256];
    std::snprintf(text, sizeof text, "Please wait — %s is working. Do not close this window.", title_of(s));
    text_wrapped_coloured(p, THEME_TEXT_MUTED, text);
    ImGui::Dummy(ImVec2(0, 14));
    const char* progress = j.job_status_text[0] ? j.job_status_text : "Working…";
    float width = ImGui::GetContentRegionAvail().x;
    char shown[512];
    two_line_text(progress, width, shown, sizeof shown);
    // The job reports plain text, so its tone is read from the words: "WARNING" has to stand at
    // the start, while the other two phrases count anywhere and in exactly this case.
    bool warn = !std::strncmp(progress, "WARNING", 7) || std::strstr(progress, "Do not close") ||
                std::strstr(progress, "DO NOT");
    // The space for two lines is reserved even when the text needs one. The cursor is set below
    // that box afterwards, so the bar and the window do not jump as the messages change.
    float box = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().ItemSpacing.y;
    ImVec2 at = ImGui::GetCursorPos();
    ImGui::PushTextWrapPos(at.x + width);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(p, warn ? THEME_WARNING : THEME_ACCENT));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::SetCursorPos(ImVec2(at.x, at.y + box));
    ImGui::Dummy(ImVec2(0, 8));
    // A negative progress means that no fraction is known, and the spinner value moves the bar
    // instead. The empty overlay text suppresses the percentage that ImGui would otherwise print.
    ImGui::ProgressBar(j.job_progress >= 0 ? j.job_progress : j.job_spinner, ImVec2(-1, 14), "");
    if (j.job_error_text[0]) text_wrapped_coloured(p, THEME_WARNING, j.job_error_text);
    if (d.job_cancel) {
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button("Cancel##setup_job", ImVec2(100, 30))) {
            std::fprintf(stderr, "[launcher] job: cancel requested\n");
            // This only passes the request on. The modal stays until job_busy goes false, so the
            // player cannot start other work while the step is still stopping.
            d.job_cancel(1);
        }
        tooltip("Stops the running step; nothing it would have replaced is touched.");
    }
    ImGui::EndPopup();
}

void oui_first_run_setup(LauncherState* s, const ThemePalette* p)
{
    LauncherJobsUi& j = s->jobs;
    // A running job keeps this going even with the wizard closed, because its poll and progress
    // modal depend on the calls below.
    if (!s->setup_tools || (!j.setup_wizard_open && !j.job_busy)) return;
    // Polled before job_busy is read, so a job that has just ended gives way to the setup page in
    // this same frame.
    oui_job_poll(s);
    if (!j.job_busy) oui_start_toolchain_check_job(s);
    // job_busy is read again here because the call above may have started a check. A quiet job
    // leaves the setup pages in view, with the buttons that test job_busy disabled.
    if (j.job_busy && !j.quiet_job) {
        oui_setup_busy_modal(s, p);
        return;
    }
    if (!j.setup_wizard_open) return;
    ImGuiViewport* vp = ImGui::GetMainViewport();
    bool browsing = g_builtin_browser.open && g_builtin_browser.setup_window;
    // Its width, or the room a narrow window has; on a short one it scrolls.
    const ImVec2 room = oui_modal_room();
    // The browser gets more width for its file list. Both are upper wishes: in a window with room
    // for 600 units, either becomes 600.
    float width = browsing ? 720.0f : 640.0f;
    if (width > room.x) width = room.x;
    // The smaller of 92 percent of the viewport and the room there is: a height of 1000 gives 920,
    // or 900 if only that much is free.
    const float height = vp->Size.y * 0.92f < room.y ? vp->Size.y * 0.92f : room.y;
    oui_next_modal_in_window();
    // The least and greatest widths are equal, so auto-resize changes only the height, which
    // follows the content up to the limit.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, height));
    // If the popup was closed while the wizard is still open, the next frame opens it again; this
    // is what keeps the setup on screen.
    if (!ImGui::IsPopupOpen(kSetupPopup)) ImGui::OpenPopup(kSetupPopup);
    if (!ImGui::BeginPopupModal(kSetupPopup, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    if (browsing) {
        // The built-in browser answers the request made from here; the
        // setup's pages come back when it closes.
        oui_builtin_browser(s, p, true);
        ImGui::EndPopup();
        return;
    } else if (s->desc.toolchain_check && j.setup_gate_open == 0) {
        toolchain_page(s, p);
        // Keeps Quit on the line of the page's last button. main_page makes the same call itself,
        // since its last button depends on the case.
        ImGui::SameLine();
    } else {
        main_page(s, p);
    }
    // Only sets the action; the test below then closes the popup, and the action is left in the
    // state for the code that runs the launcher.
    if (ImGui::Button("Quit", ImVec2(100, 34))) s->action = LAUNCHER_ACTION_QUIT;
    // A started job, a finished setup or Quit closes it; nothing else can.
    if (!j.setup_wizard_open || (j.job_busy && !j.quiet_job) || s->action != 0)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
