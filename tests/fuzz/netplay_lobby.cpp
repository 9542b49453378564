// The provider's lobby list rows, the lobby's mod rows and the lobby and
// server chat lines, fed through the fake provider as a real one fills them
// (raw records, nothing terminated), then read by everything that shows
// them: the lobby mods' file needs and download questions, and the lobby
// list and room pages with their chat panels and the Lobby Mods modal, drawn
// in a headless Dear ImGui context. Input layout:
//   offset 0  u8   flags: bit 0 online, bit 1 this machine hosts, bit 2 in a
//                  room, bit 3 downloads offered, bit 4 the answer is yes
//          1  u8   lobby rows, 2 u8 mod rows, 3 u8 lobby chat lines, 4 u8
//                  server chat lines (each at most 16)
//          5  u8   size of the status field the download texts go into
//          6  ...  the records in that order, raw
// Every text the lobby mods write into a field must end inside it, cut
// between characters.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop_config.h"
#include "launcher/netplay/lobby_mod_downloads.h"
#include "launcher/netplay/lobby_mod_needs.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_screens.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_netplay.h"

namespace {

// Every feature of every package has one required, unverified resource
// labelled with its ids: the needs and labels are then built from peer text.
ModProviderOps resource_ops()
{
    ModProviderOps m = {};
    m.resource_count = [](void*, const char* p, const char* f) -> int32_t { return p && f && *f ? 1 : 0; };
    m.resource_row = [](void*, const char* p, const char* f, int32_t i, ModResourceRow* row) -> int32_t {
        if (!p || !f || i != 0) return 0;
        std::snprintf(row->id, sizeof row->id, "file-%s", f);
        std::snprintf(row->label, sizeof row->label, "%s / %s", p, f);
        row->required = 1;
        row->verified = 0;
        return 1;
    };
    return m;
}

template <typename Row>
void read_rows(FuzzReader* r, size_t n, std::vector<Row>* out)
{
    for (size_t i = 0; i < n && r->left() > 0; i++) {
        Row row;
        std::memset(&row, 0, sizeof row);
        const std::string b = r->bytes(sizeof row);
        std::memcpy(&row, b.data(), b.size());
        out->push_back(row);
    }
}

void check_field(const std::vector<char>& field, size_t size, const char* what)
{
    fuzz_check(std::memchr(field.data(), 0, size) != nullptr, what);
    fuzz_check(field[size] == 'X', what);
    fuzz_check(fuzz_utf8_valid(field.data()), what);
}

struct Headless {
    ImGuiContext* ctx = nullptr;
    DesktopConfig settings = {};
    std::string root;
};

Headless& headless()
{
    static Headless h;
    if (!h.ctx) {
        h.root = fuzz_path("root");
        fuzz_write(h.root + "/saves/netplay/.keep", "", 0);
        moderation_load(h.root.c_str());
        h.ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 800);
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        unsigned char* px;
        int w, hgt;
        io.Fonts->AddFontDefault();
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &hgt);
    }
    return h;
}

void draw(NetplayScreen* s, int32_t page)
{
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    s->env.now += io.DeltaTime;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
    if (page == NETPLAY_PAGE_LOBBY_LIST) {
        netplay_lobby_list_page(s);
        netplay_lobby_list_footer(s, 32);
    } else {
        netplay_room_page(s);
        netplay_room_side_panel(s, 10, 1200, 32);
    }
    netplay_dialogs(s);
    ImGui::End();
    ImGui::Render();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader r = {data, size, 0};
    const uint8_t flags = r.u8();
    const size_t lobbies = r.u8() % 17, mods = r.u8() % 17, lobby_lines = r.u8() % 17, server_lines = r.u8() % 17;
    size_t status_size = r.u8();
    if (status_size == 0) status_size = 1;

    FakeNetplay fake;
    fake.connected = true;
    fake.host = (flags & 2) != 0;
    fake.in_room = (flags & 4) != 0;
    fake.downloads_offered = (flags & 8) != 0;
    read_rows(&r, lobbies, &fake.lobbies);
    read_rows(&r, mods, &fake.lobby_mods);
    read_rows(&r, lobby_lines, &fake.lobby_chat);
    read_rows(&r, server_lines, &fake.server_chat);
    if (fake.in_room) {
        fake_netplay_seat(&fake, 0, "Ann", "a", !fake.host, fake.host);
        fake_netplay_seat(&fake, 1, "Bo", "b", fake.host, !fake.host);
    }
    NetplayHooks hooks = fake_netplay_hooks(&fake);
    const ModProviderOps mod_ops = resource_ops();

    // The lobby mods' needs, labels and the names of each row's features.
    std::vector<NetplayFileNeed> needs;
    netplay_lobby_mod_file_needs(&hooks, &mod_ops, &needs);
    netplay_file_needs_signature(needs);
    netplay_file_need_labels(needs);
    std::vector<char> field(status_size + 1, 'X');
    for (const LobbyModRow& row : fake.lobby_mods) {
        char ids[sizeof row.feature_ids + 1] = {};
        std::memcpy(ids, row.feature_ids, sizeof row.feature_ids);
        netplay_mod_ids_to_names(&mod_ops, ids);
        netplay_mod_ids_to_names_cb((void*)&mod_ops, ids, field.data(), status_size);
        check_field(field, status_size, "a mod's file names end inside their field, cut between characters");
    }

    // The download questions over every row and all of them.
    static NetplayDownloads d;
    std::memset(&d, 0, sizeof d);
    for (int32_t i = -1; i < (int32_t)fake.lobby_mods.size() && i < 4; i++) {
        netplay_downloads_ask(&d, &hooks, i);
        fuzz_check(std::memchr(d.what, 0, sizeof d.what) != nullptr && fuzz_utf8_valid(d.what),
                   "the download question's names end inside their field, cut between characters");
        std::fill(field.begin(), field.end(), 'X');
        field[0] = 0;   // an answer that says nothing leaves the field as it was
        netplay_downloads_answer(&d, &hooks, (flags & 16) != 0, field.data(), status_size);
        check_field(field, status_size, "a download answer's status ends inside its field, cut between characters");
        netplay_downloads_answer(&d, &hooks, true, field.data(), status_size);
        check_field(field, status_size, "a download answer's status ends inside its field, cut between characters");
    }
    std::fill(field.begin(), field.end(), 'X');
    field[0] = 0;
    netplay_downloads_install(&d, &hooks, &mod_ops, field.data(), status_size);
    check_field(field, status_size, "an install's status ends inside its field, cut between characters");

    // The pages that show the rows.
    Headless& h = headless();
    static NetplayUi ui;
    std::memset(&h.settings, 0, sizeof h.settings);
    std::strcpy(h.settings.netplay_name, "Ann");
    netplay_ui_init(&ui, &hooks, 4);
    ui.mode = (flags & 1) ? NETPLAY_MODE_ONLINE : NETPLAY_MODE_LAN;
    NetplayScreen s = {};
    int32_t page = fake.in_room ? NETPLAY_PAGE_ROOM : NETPLAY_PAGE_LOBBY_LIST, action = 0;
    s.ui = &ui;
    s.env.hooks = &hooks;
    s.env.enabled = true;
    s.env.settings = &h.settings;
    s.env.mods = &mod_ops;
    s.env.title_players = 4;
    s.env.title = "Fuzz Title";
    s.env.game_ready = true;
    s.env.content_ready = true;
    s.env.settings_root = h.root.c_str();
    s.env.now = 10.0;
    s.page = &page;
    s.action = &action;
    s.c.text = ImVec4(1, 1, 1, 1);
    s.c.dim = s.c.heading = s.c.accent = s.c.ok = s.c.warning = s.c.panel = s.c.border = s.c.control =
        s.c.control_hover = s.c.background = ImVec4(0.5f, 0.5f, 0.5f, 1);
    s.c.rounding = 4;
    s.memcard_code = -1;
    for (int i = 0; i < 2; i++) draw(&s, page);
    if (fake.in_room) {
        ui.lobby_mods_open = true;
        ui.file_needs_open = true;
        for (int i = 0; i < 2; i++) draw(&s, page);
    }
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    auto put = [](FuzzSeed* s, const void* p, size_t n) {
        const uint8_t* b = (const uint8_t*)p;
        s->bytes.insert(s->bytes.end(), b, b + n);
    };
    auto lobby = [](const char* id, const char* name, int32_t players, const char* country) {
        NetplayLobbyRow row = {};
        std::snprintf(row.id, sizeof row.id, "%s", id);
        std::snprintf(row.name, sizeof row.name, "%s", name);
        row.players = players;
        row.max_players = 4;
        row.latency_ms = 40;
        std::snprintf(row.country, sizeof row.country, "%s", country);
        return row;
    };
    auto mod = [](const char* id, const char* name, const char* features, int32_t installed, const char* status) {
        LobbyModRow row = {};
        std::snprintf(row.package_id, sizeof row.package_id, "%s", id);
        std::snprintf(row.version, sizeof row.version, "1.2");
        std::snprintf(row.name, sizeof row.name, "%s", name);
        std::snprintf(row.feature_ids, sizeof row.feature_ids, "%s", features);
        std::snprintf(row.status, sizeof row.status, "%s", status);
        std::snprintf(row.host_runs, sizeof row.host_runs, "%s 1.2\nmusic pack", name);
        row.installed = installed;
        return row;
    };
    auto line = [](const char* sender, const char* text, float time) {
        NetplayChatLine l = {};
        std::snprintf(l.sender, sizeof l.sender, "%s", sender);
        std::snprintf(l.message_id, sizeof l.message_id, "m-%s", sender);
        std::snprintf(l.sender_account_id, sizeof l.sender_account_id, "id-%s", sender);
        std::snprintf(l.text, sizeof l.text, "%s", text);
        l.time = time;
        return l;
    };
    std::vector<FuzzSeed> seeds;
    {
        FuzzSeed s = {"lobby-list", {1, 2, 0, 0, 2, 64}};
        NetplayLobbyRow rows[] = {lobby("lan:192.168.1.5:7777", "Cellar \xF0\x9F\x8E\xAE", 1, "DE"),
                                  lobby("abc", "\xC3\x85sa's Lobby", 3, "SE")};
        for (const NetplayLobbyRow& row : rows) put(&s, &row, sizeof row);
        NetplayChatLine lines[] = {line("Bo", "hello \xF0\x9F\x98\x80", 1), line("Cy", "gg", 2)};
        for (const NetplayChatLine& l : lines) put(&s, &l, sizeof l);
        seeds.push_back(s);
    }
    {
        FuzzSeed s = {"room-with-mods", {4 | 8 | 16, 0, 3, 2, 0, 40}};
        LobbyModRow rows[] = {mod("pack.music", "Music \xE2\x80\x94 Deluxe", "a,b", 0, "Missing"),
                              mod("pack.gfx", "Sprites", "x", 1, ""),
                              mod("pack.other", "Other \xC3\xA9", "rom", 0, "Not downloadable")};
        for (const LobbyModRow& row : rows) put(&s, &row, sizeof row);
        NetplayChatLine lines[] = {line("Ann", "ready?", 1), line("Bo", "\xE2\x9C\x93 yes", 2)};
        for (const NetplayChatLine& l : lines) put(&s, &l, sizeof l);
        seeds.push_back(s);
    }
    {
        FuzzSeed s = {"host-room", {1 | 2 | 4 | 8, 0, 1, 1, 0, 200}};
        LobbyModRow m = mod("pack.long.name.of.a.mod", "A mod with a rather long name \xE2\x80\x94 part two",
                            "feature-one,feature-two,feature-three", 0, "Missing on this machine");
        put(&s, &m, sizeof m);
        NetplayChatLine l = line("Server", "Welcome \xF0\x9F\x91\x8B", 1);
        l.system_notice = 1;
        put(&s, &l, sizeof l);
        seeds.push_back(s);
    }
    return seeds;
}
