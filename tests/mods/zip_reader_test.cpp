// ZIP reader: archives are assembled byte by byte (zip_builder.h: local
// headers, central directory, end record) so each fault can be placed exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/zip_reader.h"
#include "zip_builder.h"

namespace {

namespace fs = std::filesystem;

using zip_builder::Entry;
using zip_builder::make_zip;
using zip_builder::stored;
using zip_builder::stored_block;
using zip_builder::ZipOptions;

// Checks the ZIP reader against archives that make_zip() writes with exact faults.
// zip_read_central_directory() turns the bytes into a list of entries, and zip_extract_all() takes
// the same bytes with that list and writes files into a directory from scratch_dir(). Faults are
// split by the stage that must report them: DirectoryFault cases fail while listing, ExtractFault
// cases list correctly and fail only on extraction, and both compare the exact message. Other
// tests cover the limits from their accepted side, the path rule by itself and the reading of
// archive files from disk. scratch_dir() deletes leftovers but creates nothing, and needs a
// running test for its name.
fs::path scratch_dir(const std::string& leaf) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path p = fs::path(::testing::TempDir()) / (std::string("modzip_") + info->test_suite_name() + "_" + info->name() + "_" + leaf);
    fs::remove_all(p);
    return p;
}

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// so a test for an empty file must check separately that it exists.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ZipReader, ListsAndExtractsStoredDeflatedAndDirectoryEntries) {
    std::vector<Entry> entries = {
        stored("manifest.toml", "format_version = 1\n"),
        stored("assets/", ""),
        stored_block("assets\\music\\track.pcm", "pcm bytes here"),
        stored("empty.bin", ""),
        stored("a/../b.txt", "normalised away"),
    };
    entries[1].crc = 0;
    std::vector<uint8_t> zip = make_zip(entries);

    std::vector<ZipEntry> listed;
    std::string error;
    ASSERT_TRUE(zip_read_central_directory(zip, listed, &error)) << error;
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0].name, "manifest.toml");
    EXPECT_FALSE(listed[0].is_directory);
    // A directory keeps its trailing slash in the listed name as well as having the flag set.
    EXPECT_EQ(listed[1].name, "assets/");
    EXPECT_TRUE(listed[1].is_directory);
    // The archive holds this name with backslashes; the list gives it with slashes.
    EXPECT_EQ(listed[2].name, "assets/music/track.pcm");
    EXPECT_EQ(listed[2].method, 8);
    // The length of "pcm bytes here". The payload in the archive is 19 bytes, because the stored
    // block adds a 5-byte header, so mixing up the two sizes would show.
    EXPECT_EQ(listed[2].uncompressed_size, 14u);

    fs::path dir = scratch_dir("out");
    ASSERT_TRUE(zip_extract_all(zip, listed, dir, &error)) << error;
    EXPECT_EQ(read_text(dir / "manifest.toml"), "format_version = 1\n");
    EXPECT_TRUE(fs::is_directory(dir / "assets"));
    EXPECT_EQ(read_text(dir / "assets/music/track.pcm"), "pcm bytes here");
    EXPECT_TRUE(fs::exists(dir / "empty.bin"));
    EXPECT_EQ(fs::file_size(dir / "empty.bin"), 0u);
    // The entry is called a/../b.txt and lands directly in dir.
    EXPECT_EQ(read_text(dir / "b.txt"), "normalised away");
    fs::remove_all(dir);
}

TEST(ZipReader, EmptyArchiveAndEndRecordSearchWindow) {
    std::vector<ZipEntry> listed;
    std::string error;
    // An archive without entries is just the 22-byte end record.
    EXPECT_TRUE(zip_read_central_directory(make_zip({}), listed, &error)) << error;
    EXPECT_TRUE(listed.empty());

    ZipOptions comment;
    // The longest comment a 16-bit length can record. The end record then starts 65535 + 22 =
    // 65557 bytes before the end of the archive, the farthest place where it must still be found.
    comment.comment_length = 65535;
    std::vector<uint8_t> with_comment = make_zip({stored("x", "1")}, comment);
    EXPECT_TRUE(zip_read_central_directory(with_comment, listed, &error)) << error;
    EXPECT_EQ(listed.size(), 1u);

    // 4096 entries are the most an archive may hold.
    std::vector<Entry> many;
    for (int i = 0; i < 4096; ++i) many.push_back(stored("f" + std::to_string(i), ""));
    listed.clear();
    EXPECT_TRUE(zip_read_central_directory(make_zip(many), listed, &error)) << error;
    EXPECT_EQ(listed.size(), 4096u);

    // Uncompressed sizes that add up to exactly 256 MiB pass.
    Entry big = stored("big", "");
    // 128 MiB is only claimed, as the payload is empty; two such entries make 268435456 bytes. The
    // archive is listed and not extracted, because the claim is false.
    big.size = 134217728;
    Entry big2 = big;
    big2.name = "big2";
    listed.clear();
    EXPECT_TRUE(zip_read_central_directory(make_zip({big, big2}), listed, &error)) << error;
}

// One archive that must fail while it is listed, with a label for the trace and the full text of
// the expected message.
struct DirectoryFault {
    const char* what;
    std::vector<uint8_t> archive;
    std::string message;
};

TEST(ZipReader, RefusesBrokenDirectories) {
    std::vector<DirectoryFault> cases;
    // One byte short of an end record. The next case is just long enough for one, so the two must
    // give different messages.
    cases.push_back({"21 bytes", std::vector<uint8_t>(21, 0), "not a ZIP archive"});
    cases.push_back({"22 bytes without signature", std::vector<uint8_t>(22, 0), "ZIP end record is missing"});
    {
        ZipOptions o;
        // One byte more than a comment can hold: the end record starts 65558 bytes before the end,
        // one too far to be found.
        o.trailing_bytes = 65536;
        cases.push_back({"end record beyond the comment window", make_zip({stored("x", "1")}, o), "ZIP end record is missing"});
    }
    {
        std::vector<Entry> many;
        for (int i = 0; i < 4097; ++i) many.push_back(stored("f" + std::to_string(i), ""));
        // One entry over the limit that the test above accepts.
        cases.push_back({"4097 entries", make_zip(many), "ZIP central directory is invalid"});
    }
    {
        ZipOptions o;
        // The values that ZIP64 archives put in these fields to say that the real ones are stored
        // elsewhere. They must be refused and not taken as a count and an offset.
        o.count_override = 0xFFFF;
        o.dir_offset_override = 0xFFFFFFFF;
        cases.push_back({"zip64 markers", make_zip({stored("x", "1")}, o), "ZIP central directory is invalid"});
    }
    {
        ZipOptions o;
        o.dir_offset_override = 0xFFFFFFFF;
        cases.push_back({"zip64 offset only", make_zip({stored("x", "1")}, o), "ZIP central directory is invalid"});
    }
    {
        ZipOptions o;
        // After the single central header comes the end record, where the second header would have
        // to be.
        o.count_override = 2;
        cases.push_back({"count beyond the headers", make_zip({stored("x", "1")}, o), "ZIP entry record is invalid"});
    }
    {
        ZipOptions o;
        // A local header has a different signature from a central one, so it cannot pass as a
        // directory entry.
        o.dir_offset_override = 0;  // points at the local header
        cases.push_back({"directory offset at a local header", make_zip({stored("x", "1")}, o), "ZIP entry record is invalid"});
    }
    {
        Entry e = stored("secret", "1");
        // The flag alone has to cause the refusal, since the payload is plain.
        e.flags = 1;
        cases.push_back({"encrypted", make_zip({e}), "encrypted ZIP entries are not supported"});
    }
    {
        Entry e = stored("bz", "1");
        e.method = 12;
        cases.push_back({"bzip2 method", make_zip({e}), "ZIP compression method is not supported"});
    }
    {
        std::vector<uint8_t> z = make_zip({stored("name", "1")});
        // Claim a longer name in the central header (at +28) than the archive holds.
        size_t central = z.size() - 22 - (46 + 4);
        // The archive ends with the 46-byte central header, the 4-byte name and the 22-byte end
        // record, so the header starts 72 bytes before the end. The name now claims 255 bytes
        // where only 26 are left.
        z[central + 28] = 0xff;
        z[central + 29] = 0x00;
        cases.push_back({"name runs past the archive", z, "ZIP entry name is truncated"});
    }
    // Absolute names, names that climb out, names ending in a dot component, a drive prefix and
    // the empty name. "d//" is still unsafe as a directory, because "d/" remains once its final
    // slash is taken off.
    for (const char* bad : {"/x", "../a", "a/..", "a/.", "a/b/..", "d//", "c:evil", "\\root", ""}) {
        std::string n = bad;
        std::string shown = n;  // the message shows the name with slashes
        for (char& ch : shown)
            if (ch == '\\') ch = '/';
        cases.push_back({"unsafe name", make_zip({stored(n, "")}), "unsafe ZIP path: " + shown});
    }
    {
        // The length has to be given, or the string would end at the NUL. Code that stopped there
        // would see only a harmless "a/b" and miss the climb behind it.
        std::string n("a/b\0/../../../x", 15);
        cases.push_back({"name with a NUL byte", make_zip({stored(n, "")}), "unsafe ZIP path: " + n});
    }
    {
        Entry big = stored("big", "");
        big.size = 134217728;
        Entry big2 = big;
        big2.name = "big2";
        // 134217728 + 134217729 = 268435457 bytes, one over 256 MiB.
        big2.size += 1;
        cases.push_back({"expanded size one past the limit", make_zip({big, big2}), "expanded archive exceeds the size limit"});
    }

    for (const DirectoryFault& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ZipEntry> listed(1);  // a failure leaves the list alone
        listed[0].name = "keep";
        std::string error;
        EXPECT_FALSE(zip_read_central_directory(c.archive, listed, &error));
        EXPECT_EQ(error, c.message);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name, "keep");
        // The error pointer is optional: a refusal without one must still return false.
        EXPECT_FALSE(zip_read_central_directory(c.archive, listed, nullptr));
    }
}

// Keeps the entry and not a finished archive, because the test also needs the entry's name to look
// for a file left behind.
struct ExtractFault {
    const char* what;
    Entry entry;
    std::string message;
};

TEST(ZipReader, RefusesBrokenEntriesOnExtraction) {
    std::vector<ExtractFault> cases;
    {
        Entry e = stored("x.bin", "abc");
        e.local_offset = 0x7fffffff;
        cases.push_back({"local offset outside", e, "ZIP local entry is invalid"});
    }
    {
        Entry e = stored("x.bin", "abc");
        e.local_offset = 4;  // inside the archive, no signature
        cases.push_back({"local offset without signature", e, "ZIP local entry is invalid"});
    }
    {
        Entry e = stored("x.bin", "abc");
        // Both sizes get the same false value, so the stored entry stays consistent and only the
        // end of the archive can stop it.
        e.compressed_size = e.size = 100000;
        cases.push_back({"payload past the end", e, "ZIP entry payload is invalid"});
    }
    {
        Entry e = stored("x.bin", "abc");
        // The payload has 3 bytes, and a stored entry must have equal compressed and uncompressed
        // sizes.
        e.size = 2;
        cases.push_back({"stored sizes differ", e, "stored ZIP entry has inconsistent size"});
    }
    {
        Entry e = stored("x.bin", "abc");
        e.crc ^= 1;
        cases.push_back({"wrong CRC", e, "ZIP entry checksum failed: x.bin"});
    }
    {
        Entry e = stored_block("d.bin", "abc");
        // The low byte of LEN turns from 0x03 into 0xFC, while NLEN keeps the complement of 3.
        e.payload[1] ^= 0xff;  // LEN no longer matches NLEN
        cases.push_back({"corrupt deflate", e, "cannot inflate ZIP entry: d.bin"});
    }
    {
        Entry e = stored_block("d.bin", "abc");
        // The stream is sound but yields 3 bytes, so output shorter than the claimed size must
        // also count as a failure.
        e.size = 4;
        cases.push_back({"deflate size differs", e, "cannot inflate ZIP entry: d.bin"});
    }

    for (const ExtractFault& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> zip = make_zip({c.entry});
        std::vector<ZipEntry> listed;
        std::string error;
        // The directory has to be accepted here, otherwise the fault would never reach extraction.
        ASSERT_TRUE(zip_read_central_directory(zip, listed, &error)) << error;
        fs::path dir = scratch_dir("out");
        EXPECT_FALSE(zip_extract_all(zip, listed, dir, &error));
        EXPECT_EQ(error, c.message);
        // A failed entry must not leave a file under its final name, not even a partial one.
        EXPECT_FALSE(fs::exists(dir / c.entry.name));
        fs::remove_all(dir);
    }
}

TEST(ZipReader, ExtractionRechecksHandMadeEntryLists) {
    std::vector<uint8_t> zip = make_zip({stored("x", "1")});
    std::vector<ZipEntry> listed;
    std::string error;
    ASSERT_TRUE(zip_read_central_directory(zip, listed, &error));
    // The list is changed after the reader has checked it, so extraction has to check names again
    // for itself.
    listed[0].name = "../escape";
    fs::path dir = scratch_dir("out");
    EXPECT_FALSE(zip_extract_all(zip, listed, dir, &error));
    EXPECT_EQ(error, "unsafe ZIP path: ../escape");
    // The place where "../escape" would land if it were joined to dir unchecked.
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape"));
    fs::remove_all(dir);
}

TEST(ZipReader, ExtractsAZlibCompressedEntry) {
    // zlib level 9, raw deflate, of "abcabcabcabc hello hello" (a fixed block
    // with back-references).
    const std::string content = "abcabcabcabc hello hello";
    // stored() supplies the CRC and size of the plain text, which remain right for the compressed
    // form; only the method and payload are replaced.
    Entry e = stored("text.txt", content);
    e.method = 8;
    e.payload = {0x4b, 0x4c, 0x4a, 0x4e, 0x84, 0x21, 0x85, 0x8c, 0xd4, 0x9c, 0x9c, 0x7c, 0x08, 0x09, 0x00};
    std::vector<uint8_t> zip = make_zip({e});
    std::vector<ZipEntry> listed;
    std::string error;
    ASSERT_TRUE(zip_read_central_directory(zip, listed, &error)) << error;
    fs::path dir = scratch_dir("out");
    ASSERT_TRUE(zip_extract_all(zip, listed, dir, &error)) << error;
    EXPECT_EQ(read_text(dir / "text.txt"), content);
    fs::remove_all(dir);
}

TEST(ZipReader, LaterEntryWithTheSameNameReplacesEarlierOne) {
    // The second text is shorter on purpose: writing over the first without truncating would leave
    // "2ndst".
    std::vector<uint8_t> zip = make_zip({stored("same.txt", "first"), stored("same.txt", "2nd")});
    std::vector<ZipEntry> listed;
    std::string error;
    ASSERT_TRUE(zip_read_central_directory(zip, listed, &error));
    fs::path dir = scratch_dir("out");
    ASSERT_TRUE(zip_extract_all(zip, listed, dir, &error)) << error;
    EXPECT_EQ(read_text(dir / "same.txt"), "2nd");
    fs::remove_all(dir);
}

// Every byte of a small archive overwritten in turn: reading and extracting
// either succeeds or fails with a message, and never strays outside the
// archive buffer (the sanitizer build checks that).
TEST(ZipReader, OverwrittenBytesNeverCrash) {
    const std::vector<uint8_t> zip = make_zip({stored("a.txt", "alpha"), stored_block("d/b.txt", "bravo"), stored("d/", "")});
    fs::path dir = scratch_dir("out");
    for (size_t i = 0; i < zip.size(); ++i) {
        // Where the byte already has the chosen value, the copy is the intact archive, which is
        // allowed to succeed.
        for (uint8_t value : {0x00, 0xff, 0x7f}) {
            std::vector<uint8_t> copy = zip;
            copy[i] = value;
            std::vector<ZipEntry> listed;
            std::string error;
            if (!zip_read_central_directory(copy, listed, &error)) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            // A directory's name ends in a slash, which the rule refuses, so "d/" is tested as
            // "d".
            for (const ZipEntry& e : listed) EXPECT_TRUE(mod_is_safe_relative_path(e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name));
            // The result is not checked, since a changed byte may be harmless or may spoil an
            // entry. Files from earlier rounds stay in dir until the loop is over.
            zip_extract_all(copy, listed, dir, &error);
        }
    }
    fs::remove_all(dir);
}

TEST(ZipReader, SafeRelativePathRule) {
    struct Case {
        std::string path;
        bool safe;
    };
    // A ".." may appear inside a path as long as it does not climb above the start, but the last
    // component may be neither "." nor "..". Backslashes separate components just as slashes do,
    // 512 bytes is the longest accepted path, and the explicit length of 3 keeps the NUL in the
    // last case.
    const Case cases[] = {
        {"a", true},          {"a/b/c.txt", true}, {"a/../b", true},  {"a//b", true},
        {"./a", true},        {"sub\\file", true}, {"", false},       {"/a", false},
        {"\\a", false},       {"C:a", false},      {"z:", false},     {"../a", false},
        {"a/..", false},      {"a/.", false},      {"a/b/..", false}, {"a/", false},
        {"..", false},        {".", false},        {"a\\..\\..\\b", false},
        {std::string(512, 'n'), true}, {std::string(513, 'n'), false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_is_safe_relative_path(c.path), c.safe) << "'" << c.path << "'";
}

TEST(ZipReader, ReadsWholeFiles) {
    fs::path dir = scratch_dir("files");
    fs::create_directories(dir);
    std::vector<uint8_t> bytes;
    std::string error;

    fs::path missing = dir / "missing.cartpak";
    // A marker value, which shows that a failed open leaves the caller's bytes alone.
    bytes = {9};
    EXPECT_FALSE(zip_read_file(missing, bytes, &error));
    EXPECT_EQ(error, "cannot open " + missing.string());
    EXPECT_EQ(bytes, std::vector<uint8_t>{9});

    fs::path empty = dir / "empty.cartpak";
    { std::ofstream(empty, std::ios::binary); }
    // An empty file is a successful read, and it must replace the marker left from the case
    // before.
    EXPECT_TRUE(zip_read_file(empty, bytes, &error));
    EXPECT_TRUE(bytes.empty());

    // A sparse file one byte over 256 MiB is refused before it is read.
    fs::path huge = dir / "huge.cartpak";
    { std::ofstream(huge, std::ios::binary); }
    // 256 * 1048576 + 1 bytes. Extending the file sets its size without the test having to write
    // that much data.
    fs::resize_file(huge, 268435457);
    EXPECT_FALSE(zip_read_file(huge, bytes, &error));
    EXPECT_EQ(error, "archive is too large: 268,435,457 bytes, more than the 256 MiB a package can be");
    fs::remove(huge);

    fs::path full = dir / "pkg.cartpak";
    std::vector<uint8_t> zip = make_zip({stored("a", "hello")});
    {
        // The inner scope closes the stream, so the bytes are flushed to the file before
        // zip_read_file() opens it.
        std::ofstream out(full, std::ios::binary);
        out.write((const char*)zip.data(), (std::streamsize)zip.size());
    }
    EXPECT_TRUE(zip_read_file(full, bytes, &error));
    EXPECT_EQ(bytes, zip);
    fs::remove_all(dir);
}

}  // namespace
