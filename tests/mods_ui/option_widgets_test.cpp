// The option widgets driven frame by frame in a Dear ImGui context without a
// window (the font atlas built, the pointer and typed text fed through the
// IO record): an integer field typed into and stepped with its buttons at
// the ends of its range, and a text field given more than an option value
// can hold, which is refused with its limit instead of being cut.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_provider.h"
#include "headless_ui.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/state/launcher_state.h"

namespace {


// The widgets' controls start at x = 260 on the first line of the window
// (its padding is 8); the integer field's +/- buttons close its 230 units.
constexpr float kFieldX = 300, kLineY = 17, kAway = 700;

ModOptionRow integer_option(int64_t min, int64_t max, int64_t step, const char* value)
{
    ModOptionRow o{};
    std::snprintf(o.id, sizeof o.id, "level");
    std::snprintf(o.label, sizeof o.label, "Level");
    std::snprintf(o.value, sizeof o.value, "%s", value);
    o.type = 2;
    o.min = min, o.max = max, o.step = step;
    return o;
}

TEST(ModOptionWidgets, IntegerFieldCommitsOnItsGrid)
{
    Ui ui;
    ModOptionRow o = integer_option(0, 10, 5, "0");
    std::vector<std::string> written;
    ImVec2 plus_min, plus_max;
    auto body = [&] {
        char out[MOD_ROW_VALUE_SIZE] = "";
        if (mods_integer_option(&o, out, sizeof out)) {
            written.push_back(out);
            std::snprintf(o.value, sizeof o.value, "%s", out);  // the provider took it
        }
        plus_min = ImGui::GetItemRectMin();
        plus_max = ImGui::GetItemRectMax();
    };
    ui.frame(body);
    const float plus_x = (plus_min.x + plus_max.x) / 2, plus_y = (plus_min.y + plus_max.y) / 2;
    auto type_and_leave = [&](const char* text) {
        ui.click(kFieldX, kLineY, body);
        ui.type(text, body);
        ui.click(kAway, 500, body);
    };
    type_and_leave("7");
    type_and_leave("99");
    type_and_leave("-3");
    EXPECT_EQ(written, (std::vector<std::string>{"5", "10", "0"}));
    written.clear();
    ui.click(plus_x, plus_y, body);
    ui.click(plus_x, plus_y, body);
    ui.click(plus_x, plus_y, body);
    EXPECT_EQ(written, (std::vector<std::string>{"5", "10", "10"})) << "+ at 10 stays at 10";

    // The ends of the 64-bit range.
    o = integer_option(INT64_MIN, INT64_MAX, 1, "9223372036854775807");
    written.clear();
    ui.frame(body);
    ui.click(plus_x, plus_y, body);
    EXPECT_EQ(written, (std::vector<std::string>{"9223372036854775807"}));
    const float minus_x = plus_x - (plus_max.x - plus_min.x) - ImGui::GetStyle().ItemInnerSpacing.x;
    std::snprintf(o.value, sizeof o.value, "-9223372036854775808");
    ui.frame(body);
    written.clear();
    ui.click(minus_x, plus_y, body);
    EXPECT_EQ(written, (std::vector<std::string>{"-9223372036854775808"}));

    // A stored value that is not a number shows min; a refused write
    // (the provider keeps its value) refills the field with it.
    o = integer_option(3, 9, 3, "abc");
    written.clear();
    ui.frame(body);
    ui.click(plus_x, plus_y, body);
    EXPECT_EQ(written, (std::vector<std::string>{"6"})) << "from min 3, one step";
}

TEST(ModOptionWidgets, TextLongerThanAnOptionValueIsRefusedNotCut)
{
    Ui ui;
    fake::reset();
    ModProviderOps table = fake::table();
    std::vector<std::string> stored;
    static std::vector<std::string>* s_stored;
    s_stored = &stored;
    table.set_option_value = [](void*, const char*, const char*, const char*, const char* value) -> int32_t {
        s_stored->push_back(value);
        return 1;
    };
    std::unique_ptr<LauncherState> s(new LauncherState{});
    s->mod_provider = &table;
    ModFeatureRow feature = fake::feature("pkg", "feat", "Feature", "");
    ModOptionRow o{};
    std::snprintf(o.id, sizeof o.id, "name");
    std::snprintf(o.label, sizeof o.label, "Player name");
    std::snprintf(o.value, sizeof o.value, "Ada");
    o.type = 3;
    auto body = [&] { mods_option_widget(s.get(), &feature, &o); };
    ui.frame(body);

    // 127 bytes fit whole.
    ui.click(kFieldX, kLineY, body);
    ui.type(std::string(124, 'x'), body);
    ui.click(kAway, 500, body);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], "Ada" + std::string(124, 'x'));
    EXPECT_STREQ(s->status_text, "");
    std::snprintf(o.value, sizeof o.value, "%s", stored[0].c_str());

    // One more is refused with the limit, and nothing is written.
    ui.click(kFieldX, kLineY, body);
    ui.type("y", body);
    ui.click(kAway, 500, body);
    EXPECT_EQ(stored.size(), 1u) << "not written cut to 127 bytes";
    EXPECT_STREQ(s->status_text, "Player name was not saved: an option value holds at most 127 bytes of text.");
    // The text stays in the field, over the limit, until it is shortened.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = 8;
    ui.click(kFieldX + 100, kLineY, body);
    io.KeysDown[8] = true;
    ui.frame(body);
    io.KeysDown[8] = false;
    ui.frame(body);
    ui.click(kAway, 500, body);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].size(), 127u);
}

}  // namespace
