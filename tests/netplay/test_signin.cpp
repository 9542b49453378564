// Sign-in waits and the player's name.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/netplay/netplay_signin.h"
#include "tests/support/fake_netplay.h"

// Covers the sign-in wait timer, the test for whether sign-in can be offered, and the rules for
// saving a player name. The timer keeps its state in a struct and takes the time from the caller,
// so the tests need no real delay. The other two ask the fake provider through its hooks, and its
// fields steer the answers.
TEST(NetplaySignin, OneWaitRule)
{
    NetplayWait w = {};
    EXPECT_EQ(netplay_wait_elapsed(&w, true, 100.0), 0.0);
    EXPECT_EQ(netplay_wait_elapsed(&w, true, 104.0), 4.0);
    // Time counts from the first waiting call, 106 - 100 = 6, not from the previous call.
    EXPECT_EQ(netplay_wait_elapsed(&w, true, 106.0), 6.0);
    // Leaving the waiting state resets it; the next wait starts afresh.
    EXPECT_EQ(netplay_wait_elapsed(&w, false, 107.0), 0.0);
    EXPECT_EQ(netplay_wait_elapsed(&w, true, 200.0), 0.0);
    netplay_wait_restart(&w, 205.0);   // the player retried
    // Measured from the restart, 206 - 205 = 1; the start at 200 no longer counts.
    EXPECT_EQ(netplay_wait_elapsed(&w, true, 206.0), 1.0);
}

TEST(NetplaySignin, SignInIsPossibleOnlyWhenOffered)
{
    FakeNetplay f;
    NetplayHooks h = fake_netplay_hooks(&f);
    EXPECT_TRUE(netplay_signin_possible(&h, true));
    EXPECT_FALSE(netplay_signin_possible(&h, false));
    f.signin_offered = false;
    EXPECT_FALSE(netplay_signin_possible(&h, true));
    f.signin_offered = true;
    // The offer is restored first, so the empty slot is the only reason left to refuse.
    h.signin_available = nullptr;
    EXPECT_FALSE(netplay_signin_possible(&h, true));
}

TEST(NetplaySignin, PlayerNameRules)
{
    FakeNetplay f;
    NetplayHooks h = fake_netplay_hooks(&f);
    char settings[64] = "Ann", lobby[96] = "Ann's Lobby", error[128];
    // The lobby name follows because it still matches the old player name's default, "Ann's
    // Lobby".
    ASSERT_TRUE(netplay_save_player_name(&h, "Bo", settings, sizeof settings, lobby, sizeof lobby, error, sizeof error));
    EXPECT_STREQ(settings, "Bo");
    EXPECT_STREQ(lobby, "Bo's Lobby");
    EXPECT_EQ(f.player_name, "Bo");
    // A lobby name that is not the default for the current player name must survive a rename.
    std::strcpy(lobby, "Friday Night");
    ASSERT_TRUE(netplay_save_player_name(&h, "Cy", settings, sizeof settings, lobby, sizeof lobby, error, sizeof error));
    EXPECT_STREQ(lobby, "Friday Night");

    f.rejected_names = {"Rude"};
    // A refusal by the provider must leave the stored name alone, so it stays "Cy".
    EXPECT_FALSE(netplay_save_player_name(&h, "Rude", settings, sizeof settings, lobby, sizeof lobby, error, sizeof error));
    EXPECT_STREQ(error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(settings, "Cy");

    // Signed in: the account's display name changes, the settings' name stays.
    f.signin_state = 2;
    f.signed_in_name = "Dee";
    char shown[64];
    netplay_player_name_of(&h, settings, shown, sizeof shown);
    EXPECT_STREQ(shown, "Dee");
    ASSERT_TRUE(netplay_save_player_name(&h, "Dee2", settings, sizeof settings, lobby, sizeof lobby, error, sizeof error));
    EXPECT_STREQ(settings, "Cy");
    EXPECT_EQ(f.player_name, "Dee2");
    // A name with a line break is stored cleaned.
    f.signin_state = 0;
    ASSERT_TRUE(netplay_save_player_name(&h, "E\nve", settings, sizeof settings, lobby, sizeof lobby, error, sizeof error));
    // The line break becomes a space; it is not just dropped, which would give "Eve".
    EXPECT_STREQ(settings, "E ve");
}
