// The hand-off as two processes: this test is the process that negotiated
// the match; it writes the launch record, starts the program with
// OZMAR_NETPLAY_LAUNCH naming it, and reads the "%s.status" reply and the
// exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/child_process.h"

namespace {
struct HandoffProcess : ::testing::Test {
    std::string dir, record, rom;
    void SetUp() override
    {
        dir = fresh_test_dir();
        record = dir + "/match.launch";
        rom = dir + "/Netplay Title (USA).sfc";
        std::string bytes(4096, '\0');
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        write_whole_file(rom, bytes);
    }
    ChildResult start(const char* exe, const std::string& launch)
    {
        std::string program = private_program_copy(exe, dir);
        return run_child(program, {program, "--rom", rom}, dir,
                         {{"OZMAR_NETPLAY_LAUNCH", launch}, {"SDL_VIDEODRIVER", "dummy"},
                          {"SDL_AUDIODRIVER", "dummy"}, {"KORVANE_RUN_FRAMES", "1"}});
    }
};
}   // namespace

TEST_F(HandoffProcess, ASettledMatchStartsTheGameWithTheRecord)
{
    write_whole_file(record, "session=9\nseat=1\n");
    ChildResult r = start(KORVANE_NETPLAY_TITLE_EXE, record);
    EXPECT_EQ(read_whole_file(record + ".status"), "{\"ok\":true}\n");
    EXPECT_NE(r.err.find("netplay handoff: " + record + " -> session 9, slot 1\n"), std::string::npos) << r.err;
    // The host went on to play the ROM the hand-off handed back.
    EXPECT_NE(r.err.find("launcher: action=0 rom=" + rom), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(record + ".status.tmp"));
}

TEST_F(HandoffProcess, ARefusedRecordEndsWithAnErrorNeverAQuietQuit)
{
    write_whole_file(record, "refuse=this match was made for version 2\n");
    ChildResult r = start(KORVANE_NETPLAY_TITLE_EXE, record);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(read_whole_file(record + ".status"),
              "{\"ok\":false,\"why\":\"this match was made for version 2\"}\n");
    EXPECT_NE(r.err.find("netplay handoff: this match was made for version 2\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("launcher: action=0"), std::string::npos) << r.err;
}

TEST_F(HandoffProcess, AGameWithoutNetplayAnswersAndFails)
{
    write_whole_file(record, "session=1\n");
    ChildResult r = start(KORVANE_EXE, record);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(read_whole_file(record + ".status"),
              "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; "
              "update the game\"}\n");
}
