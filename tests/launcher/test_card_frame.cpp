// The growing card frame of the launcher's pages, in a headless Dear ImGui
// context. A card sizes itself from what its content reached when it was
// last drawn; scrolled out of sight it draws nothing and must keep that
// size, or the page under it shrinks, jumps, and a card that comes back into
// view shows only its first lines.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/sections/section_registry.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

namespace {

struct CardFrame : ::testing::Test {
    ThemePalette palette;
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        unsigned char* px;
        int w, h;
        io.Fonts->AddFontDefault();
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60;
        oui_default_palette(&palette);
        oui_set_current_palette(&palette);
    }
    void TearDown() override
    {
        oui_set_current_palette(nullptr);
        ImGui::DestroyContext();
    }
    // One frame of a 200-high page: a card holding 300 units, then 600 units
    // of other content; scroll_to (when not negative) scrolls the page. The
    // page's scroll range.
    float frame(float scroll_to)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoTitleBar);
        oui_begin_child("body", ImVec2(0, 200));
        if (scroll_to >= 0) ImGui::SetScrollY(scroll_to);
        if (oui_card_begin("card", true, 0)) ImGui::Dummy(ImVec2(10, 300));
        oui_card_end("card");
        ImGui::Dummy(ImVec2(10, 600));
        const float range = ImGui::GetScrollMaxY();
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
        return range;
    }
};

TEST_F(CardFrame, ACardOutOfSightKeepsItsSize)
{
    float range = 0;
    for (int i = 0; i < 5; i++) range = frame(-1);
    ASSERT_GT(range, 600.0f) << "the card's 300 units and the 600 below, less the page's 200";
    // Scrolled to the end: the card is out of sight for many frames.
    for (int i = 0; i < 10; i++) EXPECT_FLOAT_EQ(frame(range), range) << "frame " << i;
    // Back at the top the card is whole again.
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(frame(0), range);
}

}  // namespace
