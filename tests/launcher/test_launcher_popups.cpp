// The main window's modal popups in a Dear ImGui context without a window:
// of two popups wanted in the same frame the one later in the drawing order
// is on top (the first-run setup, then the BIOS popups, the FMV questions,
// the built-in browser, the skip question, the netplay dialogs and Restore
// Defaults), and each popup stays inside the launcher's window at the sizes
// it can have, down to the 608 x 448 it is given on a 640 x 480 screen.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "launcher/media/builtin_browser.h"
#include "launcher/shell/main_window.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "tests/support/child_process.h"

namespace {

struct Popups : InFreshTestDir {
    std::unique_ptr<LauncherState> state{new LauncherState};
    LauncherDescriptor desc{};
    DesktopConfig config{};
    ThemePalette palette;

    void SetUp() override
    {
        InFreshTestDir::SetUp();
        desc.system_name = "SUPER NINTENDO";
        desc.player_count = 2;
        start();
    }
    void TearDown() override
    {
        stop();
        InFreshTestDir::TearDown();
    }
    // A fresh state and ImGui context, nothing asked for.
    void start()
    {
        state.reset(new LauncherState);
        oui_state_init(state.get(), &config, &desc, nullptr);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60;
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->AddFontDefault();
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        oui_default_palette(&palette);
        oui_set_current_palette(&palette);
        builtin_browser_cancel_all();
    }
    void stop()
    {
        builtin_browser_cancel_all();
        oui_set_current_palette(nullptr);
        ImGui::DestroyContext();
    }
    void restart()
    {
        stop();
        start();
    }
    // A few frames of the main window's popups over a full-window page;
    // the modal on top afterwards (null: none).
    ImGuiWindow* frames(float width, float height)
    {
        ImGui::GetIO().DisplaySize = ImVec2(width, height);
        for (int i = 0; i < 4; i++) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, height));
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            oui_draw_popups(state.get(), &palette);
            ImGui::End();
            ImGui::Render();
        }
        return ImGui::GetTopMostPopupModal();
    }
    void open_browser()
    {
        std::filesystem::create_directories(dir + "/roms");
        PickerRequest r;
        r.kind = PICKER_OPEN;
        r.patterns = {"*.sfc", "*.smc"};
        r.filter_description = "SNES ROMs (.sfc .smc)";
        r.start_path = dir + "/roms";
        r.completion = [](const char*) {};
        oui_open_builtin_picker(std::move(r), "");
    }
};

struct Want {
    const char* title;  // as the popup's window is named
    std::function<void(Popups*)> ask;
};

const Want kBiosSwitch = {"Switch BIOS?", [](Popups* p) { p->state->media.bios.bios_switch_request = true; }};
const Want kBiosNotReady = {"BIOS not ready to Play",
                            [](Popups* p) { p->state->media.bios.bios_not_ready_request = true; }};
const Want kFmvOptimize = {"Optimize FMV Playback?", [](Popups* p) { p->state->fmv_optimize_confirm_open = true; }};
const Want kFmvTiming = {"Apply FMV Timing Opt?", [](Popups* p) { p->state->fmv_timing_confirm_open = true; }};
const Want kBrowser = {"##builtin_picker_modal", [](Popups* p) { p->open_browser(); }};
const Want kSkip = {"Skip the launcher on boot?", [](Popups* p) { p->state->skip_launcher_confirm_open = true; }};
const Want kRestore = {"Restore default settings?",
                       [](Popups* p) { p->state->restore_defaults_confirm_open = true; }};

bool named(const ImGuiWindow* w, const char* title)
{
    return w && std::string(w->Name).compare(0, std::strlen(title), title) == 0;
}

}  // namespace

TEST_F(Popups, OfTwoWantedAtOnceTheLaterInTheOrderIsOnTop)
{
    const struct {
        const Want& first;
        const Want& later;
    } cases[] = {
        {kBiosSwitch, kFmvOptimize},  {kBiosNotReady, kFmvTiming}, {kBiosSwitch, kRestore},
        {kFmvTiming, kBrowser},       {kBrowser, kSkip},           {kBrowser, kRestore},
        {kBiosNotReady, kBrowser},    {kSkip, kRestore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first.title) + " then " + c.later.title);
        restart();
        c.first.ask(this);
        c.later.ask(this);
        ImGuiWindow* top = frames(1100, 880);
        ASSERT_NE(top, nullptr);
        EXPECT_TRUE(named(top, c.later.title)) << top->Name;
    }
}

TEST_F(Popups, EachStaysInsideTheWindowAtEverySize)
{
    const Want* wants[] = {&kBiosSwitch, &kBiosNotReady, &kFmvOptimize, &kFmvTiming, &kBrowser, &kSkip, &kRestore};
    const ImVec2 sizes[] = {{608, 448}, {640, 480}, {1100, 880}};
    for (const ImVec2& size : sizes) {
        for (const Want* w : wants) {
            SCOPED_TRACE(std::string(w->title) + " at " + std::to_string((int)size.x) + "x" + std::to_string((int)size.y));
            restart();
            w->ask(this);
            ImGuiWindow* top = frames(size.x, size.y);
            ASSERT_TRUE(named(top, w->title)) << (top ? top->Name : "no modal");
            const ImRect r = top->Rect();
            EXPECT_GE(r.Min.x, 0) << r.Min.x;
            EXPECT_GE(r.Min.y, 0) << r.Min.y;
            EXPECT_LE(r.Max.x, size.x) << r.Max.x;
            EXPECT_LE(r.Max.y, size.y) << r.Max.y;
        }
    }
}
