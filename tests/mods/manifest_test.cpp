// manifest.toml parser: one complete manifest read field by field, then
// tables of small manifests with the exact first-fault message each gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/manifest.h"

namespace {

namespace fs = std::filesystem;

const std::string kSha(64, 'a');
const std::string kSha2(64, 'b');

// The smallest valid manifest: package fields, one target, one feature.
std::string base_manifest() {
    // The feature id "feat" is what the fragments in the tables below refer to, and the feature
    // block stays last so that a bare appended key is read as a feature key. Two rejecting cases
    // also cut this text, one after its first newline and one at "[[feature]]", so format_version
    // has to remain the first line and the feature header has to follow the target.
    return "format_version = 1\n"
           "id = \"pkg\"\n"
           "version = \"1.0\"\n"
           "name = \"Package\"\n"
           "[[target]]\n"
           "game_id = \"game\"\n"
           "rom_sha256 = \"" + kSha + "\"\n"
           "[[feature]]\n"
           "id = \"feat\"\n"
           "name = \"Feature\"\n";
}

// Record kinds are mixed on purpose: an empty [[plugin]] sits between a full one and an option,
// and an [[external_rom]] sits between two [[resource]] blocks. The checks then show which list
// each record ended in, and in what order.
TEST(Manifest, ReadsEveryRecordKind) {
    // The text also carries the syntax the parser must put up with: one CR LF line among LF lines,
    // a header with spaces inside its brackets, a comment after a value, a '#' inside quotes, and
    // a boot_pokes key given twice. The option "loud" has no type, and the variant leaves out its
    // display name and save namespace, so their fallback values can be checked.
    std::string text =
        "# a package\n"
        "format_version = 1\r\n"
        "id = \"pkg.demo\"\n"
        "version = \"1.2.0\"  # trailing comment\n"
        "name = \"Demo # Pack\"\n"
        "author = \"Someone\"\n"
        "description = \"Line\\nTwo\"\n"
        "license = \"MIT\"\n"
        "resolver = \"declarative\"\n"
        "save_compatibility = \"anything\"\n"
        "\n"
        "[[ target ]]\n"
        "game_id = \"game\"\n"
        "rom_sha256 = \"" + kSha + "\"\n"
        "[[feature]]\n"
        "id = \"music\"\n"
        "name = \"Music\"\n"
        "group = \"Audio\"\n"
        "default_enabled = true\n"
        "presentation_only = true\n"
        "[[plugin]]\n"
        "feature = \"music\"\n"
        "id = \"msu.player\"\n"
        "[[plugin]]\n"
        "[[option]]\n"
        "feature = \"music\"\n"
        "id = \"volume\"\n"
        "label = \"Volume\"\n"
        "type = \"integer\"\n"
        "min = -10\n"
        "max = 10\n"
        "step = 5\n"
        "default = 5\n"
        "[[option]]\n"
        "feature = \"music\"\n"
        "id = \"mode\"\n"
        "label = \"Mode\"\n"
        "type = \"choice\"\n"
        "default = \"b\"\n"
        "[[option.choice]]\n"
        "value = \"a\"\n"
        "label = \"A\"\n"
        "[[option.choice]]\n"
        "value = \"b\"\n"
        "label = \"B\"\n"
        "[[option]]\n"
        "feature = \"music\"\n"
        "id = \"loud\"\n"
        "label = \"Loud\"\n"
        "default = true\n"
        "[[resource]]\n"
        "feature = \"music\"\n"
        "id = \"pack\"\n"
        "label = \"Pack\"\n"
        "format = \"folder\"\n"
        "identity = \"snes.msu1.pack\"\n"
        "required = false\n"
        "[[external_rom]]\n"
        "feature = \"music\"\n"
        "id = \"n64rom\"\n"
        "label = \"N64 ROM\"\n"
        "format = \"n64\"\n"
        "size = 8388608\n"
        "sha256 = \"" + kSha2 + "\"\n"
        "normalized_sha1 = \"" + std::string(40, 'c') + "\"\n"
        "shared_key = \"shared.rom\"\n"
        "[[resource]]\n"
        "feature = \"music\"\n"
        "id = \"plain\"\n"
        "label = \"Plain\"\n"
        "[[patch]]\n"
        "feature = \"music\"\n"
        "id = \"fix\"\n"
        "file = \"sub\\\\file.ips\"\n"
        "target_sha256 = \"" + kSha + "\"\n"
        "[[variant]]\n"
        "feature = \"music\"\n"
        "id = \"alt\"\n"
        "module = \"alt_module\"\n"
        "selector_group = \"g\"\n"
        "selector_order = -3\n"
        "selector_wram = \"0x1F00=2\"\n"
        "boot_pokes = \"1=1\"\n"
        "boot_pokes = \"0x7E0010=1, 0x7E0011=2\"\n"
        "boot_entry = \"0xFFFFFF\"\n"
        "source_rom = \"plain\"\n"
        "patch = \"fix\"\n";
    PackageManifest m;
    std::string error;
    // ASSERT stops the test here on failure, since the checks below would only report fields of a
    // manifest that was not completely read. The streamed error shows the parser's reason.
    ASSERT_TRUE(mod_parse_manifest_text(text, m, &error)) << error;
    EXPECT_FALSE(m.engine_owned);
    // Parsing from text involves no folder, so the directory field has to stay empty.
    EXPECT_TRUE(m.directory.empty());
    EXPECT_EQ(m.format_version, 1);
    EXPECT_EQ(m.id, "pkg.demo");
    EXPECT_EQ(m.version, "1.2.0");
    // The '#' survives because it stands inside the quotes, while the one after the version value
    // started a comment and was cut off.
    EXPECT_EQ(m.name, "Demo # Pack");
    // The file text holds a backslash followed by 'n', which the parser decodes into one real
    // newline.
    EXPECT_EQ(m.description, "Line\nTwo");
    EXPECT_EQ(m.license, "MIT");
    // The sizes are asserted before any element is indexed, so a missing record ends the test
    // instead of reading past the end of a vector.
    ASSERT_EQ(m.targets.size(), 1u);
    EXPECT_EQ(m.targets[0].rom_sha256, kSha);
    ASSERT_EQ(m.features.size(), 1u);
    EXPECT_EQ(m.features[0].group, "Audio");
    EXPECT_TRUE(m.features[0].default_enabled);
    EXPECT_TRUE(m.features[0].presentation_only);
    // Only the complete [[plugin]] block reaches the feature. The empty one that follows it adds
    // no entry and is no error.
    EXPECT_EQ(m.features[0].plugins, std::vector<std::string>{"msu.player"});
    ASSERT_EQ(m.options.size(), 3u);
    EXPECT_EQ(m.options[0].type, MOD_OPTION_INTEGER);
    // The default is kept as text whatever the option type, while min, max and step are numbers.
    // Here 5 is accepted because it lies between -10 and 10 and is three steps of 5 above the
    // minimum.
    EXPECT_EQ(m.options[0].default_value, "5");
    EXPECT_EQ(m.options[0].min, -10);
    EXPECT_EQ(m.options[0].step, 5);
    EXPECT_EQ(m.options[1].type, MOD_OPTION_CHOICE);
    // Each [[option.choice]] block is added to the option above it, so both choices belong to
    // "mode" and none to "volume" or "loud".
    ASSERT_EQ(m.options[1].choices.size(), 2u);
    EXPECT_EQ(m.options[1].choices[1].label, "B");
    // This option gives no type and is read as a boolean, with its bare true stored as the text
    // "true".
    EXPECT_EQ(m.options[2].default_value, "true");
    // [[resource]] and [[external_rom]] share one list in file order: "pack", then "n64rom", then
    // "plain". The indexes below rely on that order.
    ASSERT_EQ(m.resources.size(), 3u);
    EXPECT_FALSE(m.resources[0].required);
    EXPECT_TRUE(m.resources[0].file_patterns.empty());  // folders keep empty picker texts
    // The manifest gives no picker texts for this entry. They are filled in from format = "n64",
    // while the entry without a format gets the general "*" and "Owner resource" further down.
    EXPECT_EQ(m.resources[1].file_patterns, "*.z64,*.v64,*.n64");
    EXPECT_EQ(m.resources[1].file_description, "Nintendo 64 ROM");
    // 8388608 bytes is 8 * 1024 * 1024, written in the manifest as a plain decimal number.
    EXPECT_EQ(m.resources[1].size, 8388608);
    EXPECT_EQ(m.resources[2].file_patterns, "*");
    EXPECT_EQ(m.resources[2].file_description, "Owner resource");
    ASSERT_EQ(m.patches.size(), 1u);
    // The manifest holds two backslashes that decode to one, and a path with a backslash between
    // folder and file is accepted and kept as it is.
    EXPECT_EQ(m.patches[0].file, "sub\\file.ips");
    ASSERT_EQ(m.variants.size(), 1u);
    const ModVariant& v = m.variants[0];
    // Neither the display name nor the save namespace is in the text, so both fall back to the
    // variant id "alt".
    EXPECT_EQ(v.display_name, "alt");
    EXPECT_EQ(v.save_namespace, "alt");
    EXPECT_EQ(v.selector_order, -3);
    // The quoted "0x1F00=2" is split at '=' into a hexadecimal address and a decimal value. The
    // present flag tells that a selector was given at all.
    EXPECT_TRUE(v.selector_wram.present);
    EXPECT_EQ(v.selector_wram.address, 0x1F00u);
    EXPECT_EQ(v.selector_wram.value, 2);
    ASSERT_EQ(v.boot_pokes.size(), 2u);  // the repeated key replaced the list
    // Entries are separated by commas, and the space after the comma does not become part of the
    // next address.
    EXPECT_EQ(v.boot_pokes[1].address, 0x7E0011u);
    EXPECT_EQ(v.boot_entry, 0xFFFFFFu);
}

// One rejected text. The message is compared whole, so a change of wording in the parser has to be
// repeated in the table.
struct BadManifest {
    const char* what;
    std::string text;
    std::string message;
};

TEST(Manifest, RejectsWithTheFirstFault) {
    const std::string b = base_manifest();
    const std::string opt = "[[option]]\nfeature = \"feat\"\nid = \"o\"\nlabel = \"Speed\"\n";
    // Appending this twice gives the duplicate resource case. An [[external_rom]] reusing the id
    // "r" is refused in the same way, because both kinds share one set of ids.
    const std::string res = "[[resource]]\nfeature = \"feat\"\nid = \"r\"\nlabel = \"R\"\n";
    // The file key is missing on purpose, so that each case supplies its own path. A path with
    // ".." is refused even where it would resolve to a place inside the package, as "a/../b" would
    // resolve to "b".
    const std::string pat = "[[patch]]\nfeature = \"feat\"\nid = \"p\"\n";
    // This is complete and valid as it stands, so a fault comes from the line a case adds. Its id
    // must be unique in the whole package: a second "v" is refused even under another feature.
    const std::string var = "[[variant]]\nfeature = \"feat\"\nid = \"v\"\nmodule = \"m\"\n";
    // Header order matters in several rows: a plugin is checked when its block ends, so naming a
    // feature declared further down fails. Length rows sit one byte over their limit, 97 against
    // 96 and 128 against 127. In the byte-order mark row the expected message is split into two
    // literals, because the 'f' of format_version would otherwise be read as another hex digit of
    // \xBF.
    const std::vector<BadManifest> cases = {
        {"empty file", "", "manifest is missing required package fields"},
        {"no format_version", b.substr(b.find('\n') + 1), "manifest is missing required package fields"},
        {"format_version 2", "format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
        {"quoted format_version", "format_version = \"1\"\n", "invalid or unsupported manifest field 'format_version' on line 1"},
        {"byte-order mark", "\xEF\xBB\xBF" + b, "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1"},
        {"byte-order mark alone", "\xEF\xBB\xBF\n" + b, "invalid manifest line 1"},
        {"blank and comment lines count", "\n# c\n\nid = pkg\n", "invalid or unsupported manifest field 'id' on line 4"},
        {"resolver other than declarative", "resolver = \"smart\"\n", "invalid or unsupported manifest field 'resolver' on line 1"},
        {"package key after a header", b + "[[target]]\nname = \"x\"\n", "invalid or unsupported manifest field 'name' on line 12"},
        {"single-bracket header", "[package]\n", "invalid manifest line 1"},
        {"unclosed header", "[[target\n", "invalid manifest line 1"},
        {"unknown section", b + "[[extra]]\n", "unsupported manifest section [[extra]]"},
        {"choice before option", b + "[[option.choice]]\n", "option.choice appears before option"},
        {"unknown key", b + "colour = \"red\"\n", "invalid or unsupported manifest field 'colour' on line 11"},
        {"missing id", "format_version = 1\nversion = \"1\"\nname = \"n\"\n", "manifest is missing required package fields"},
        {"no feature", b.substr(0, b.find("[[feature]]")), "manifest is missing required package fields"},
        {"bad target digest", "format_version = 1\nid = \"p\"\nversion = \"1\"\nname = \"n\"\n[[target]]\ngame_id = \"g\"\n"
                              "rom_sha256 = \"" + std::string(64, 'A') + "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n",
         "manifest has an invalid target"},
        {"duplicate feature", b + "[[feature]]\nid = \"feat\"\nname = \"Again\"\n", "manifest has an invalid or duplicate feature"},
        {"plugin for a later feature", b + "[[plugin]]\nfeature = \"later\"\nid = \"x\"\n[[feature]]\nid = \"later\"\nname = \"L\"\n",
         "plugin has an invalid feature or id"},
        {"plugin with a bad id at the end", b + "[[plugin]]\nfeature = \"feat\"\nid = \"Bad\"\n", "plugin has an invalid feature or id"},
        {"option of an unknown feature", b + "[[option]]\nfeature = \"nope\"\nid = \"o\"\nlabel = \"L\"\n", "manifest has an invalid option"},
        {"duplicate option", b + opt + "default = true\n" + opt + "default = true\n", "manifest has an invalid option"},
        {"integer option without range", b + opt + "type = \"integer\"\n", "Speed is outside its allowed range"},
        {"integer option off step", b + opt + "type = \"integer\"\nmax = 10\nstep = 3\ndefault = 4\n", "Speed is outside its allowed range"},
        {"integer option zero step", b + opt + "type = \"integer\"\nstep = 0\ndefault = 0\n", "Speed is outside its allowed range"},
        {"boolean default not a bool", b + opt + "default = \"maybe\"\n", "Speed must be true or false"},
        {"choice default unknown", b + opt + "type = \"choice\"\ndefault = \"x\"\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Y\"\n",
         "Speed has an unknown choice"},
        {"incomplete choice", b + opt + "type = \"choice\"\ndefault = \"y\"\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Y\"\n"
                              "[[option.choice]]\nvalue = \"z\"\n",
         "choice option has no valid choices"},
        {"unknown option type", b + opt + "type = \"float\"\n", "invalid or unsupported manifest field 'type' on line 15"},
        {"unreadable default", b + opt + "default = 1.5\n", "invalid or unsupported manifest field 'default' on line 15"},
        {"bad shared key", b + res + "shared_key = \"Bad Key\"\n", "manifest has an invalid shared resource key or sha256"},
        {"bad normalized sha256", b + res + "normalized_sha256 = \"abc\"\n", "manifest has an invalid shared resource key or sha256"},
        {"duplicate resource", b + res + res, "manifest has an invalid resource"},
        {"resource and external_rom share an id", b + res + "[[external_rom]]\nfeature = \"feat\"\nid = \"r\"\nlabel = \"R2\"\n",
         "manifest has an invalid resource"},
        {"resource without label", b + "[[resource]]\nfeature = \"feat\"\nid = \"r\"\n", "manifest has an invalid resource"},
        {"bad sha1", b + res + "normalized_sha1 = \"" + std::string(39, 'a') + "\"\n", "manifest has an invalid resource sha1"},
        {"bad resource sha256", b + res + "sha256 = \"" + std::string(64, 'G') + "\"\n", "manifest has an invalid resource sha256"},
        {"resource size 0", b + res + "size = 0\n", "invalid or unsupported manifest field 'size' on line 15"},
        {"patch climbing out", b + pat + "file = \"a/../b\"\n", "manifest has an invalid patch"},
        {"patch with drive", b + pat + "file = \"c:x\"\n", "manifest has an invalid patch"},
        {"patch absolute", b + pat + "file = \"/x\"\n", "manifest has an invalid patch"},
        {"patch without file", b + pat, "manifest has an invalid patch"},
        {"patch bad target", b + pat + "file = \"p.ips\"\ntarget_sha256 = \"x\"\n", "manifest has an invalid patch target_sha256"},
        {"duplicate variant across features", b + "[[feature]]\nid = \"two\"\nname = \"Two\"\n" + var +
                                                  "[[variant]]\nfeature = \"two\"\nid = \"v\"\nmodule = \"m\"\n",
         "manifest has an invalid or duplicate variant"},
        {"variant without module", b + "[[variant]]\nfeature = \"feat\"\nid = \"v\"\n", "manifest has an invalid or duplicate variant"},
        {"variant source_rom unknown", b + var + "source_rom = \"nope\"\n",
         "variant 'v' names a source_rom that is not an external_rom of its feature"},
        {"variant patch unknown", b + var + "patch = \"nope\"\n", "variant 'v' names a patch that is not declared by its feature"},
        {"selector out of work RAM", b + var + "selector_wram = \"0x20000=1\"\n", "invalid or unsupported manifest field 'selector_wram' on line 15"},
        {"selector unquoted", b + var + "selector_wram = 0x10=1\n", "invalid or unsupported manifest field 'selector_wram' on line 15"},
        {"boot entry too far", b + var + "boot_entry = 0x1000000\n", "invalid or unsupported manifest field 'boot_entry' on line 15"},
        {"nine boot pokes", b + var + "boot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"\n",
         "invalid or unsupported manifest field 'boot_pokes' on line 15"},
        {"unquoted id", "id = pkg\n", "invalid or unsupported manifest field 'id' on line 1"},
        // Texts the launcher or the variant registry hand back whole: longer
        // ones used to be cut in their fields, where two could meet.
        {"version of 97 bytes", "format_version = 1\nid = \"p\"\nversion = \"" + std::string(97, '1') +
                                    "\"\nname = \"n\"\n[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + kSha +
                                    "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n",
         "manifest version is longer than 96 bytes"},
        {"choice value of 128 bytes", b + opt + "type = \"choice\"\ndefault = \"y\"\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Y\"\n"
                                      "[[option.choice]]\nvalue = \"" + std::string(128, 'z') + "\"\nlabel = \"Z\"\n",
         "option 'o' has a choice value longer than 127 bytes"},
        {"variant module of 97 bytes", b + "[[variant]]\nfeature = \"feat\"\nid = \"v\"\nmodule = \"" + std::string(97, 'm') + "\"\n",
         "variant 'v' has a text longer than 96 bytes"},
        {"variant group of 97 bytes", b + var + "selector_group = \"" + std::string(97, 'g') + "\"\n",
         "variant 'v' has a text longer than 96 bytes"},
    };
    for (const BadManifest& c : cases) {
        // Adds the case name to a failure of either parse below, since all rows share the same
        // check lines.
        SCOPED_TRACE(c.what);
        // A new manifest and error string per case keep records and messages of one rejected text
        // from reaching the next.
        PackageManifest m;
        std::string error;
        EXPECT_FALSE(mod_parse_manifest_text(c.text, m, &error));
        EXPECT_EQ(error, c.message);
        // The error pointer is optional. The same text must be refused again with a null pointer,
        // which sends each message path in the table through the case where there is nowhere to
        // write.
        PackageManifest quiet;
        EXPECT_FALSE(mod_parse_manifest_text(c.text, quiet, nullptr));
    }
}

// These texts look doubtful but must keep loading. A stricter parser would refuse packages that
// are accepted today, so tightening a check should show up here first.
TEST(Manifest, AcceptsTheLenientCorners) {
    const std::string b = base_manifest();
    const std::string opt = "[[option]]\nfeature = \"feat\"\nid = \"o\"\nlabel = \"Speed\"\n";
    // The position of a row counts: the fourth one is parsed again below as cases[3]. The wide
    // range row puts the default 2^64 - 2 above the minimum, more than a signed 64-bit number can
    // hold, so a range or step check that subtracts in signed arithmetic would overflow. The step
    // of 2 fits that distance exactly.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"integer option with default 1", b + opt + "type = \"integer\"\ndefault = 1\n"},
        {"wide integer range", b + opt + "type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\n"
                                         "step = 2\ndefault = 9223372036854775806\n"},
        {"plugin header with nothing", b + "[[plugin]]\n[[feature]]\nid = \"f2\"\nname = \"F2\"\n"},
        {"choice after another feature", b + opt + "type = \"choice\"\ndefault = \"a\"\n[[feature]]\nid = \"f2\"\nname = \"F2\"\n"
                                               "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"},
        {"source_rom names a plain resource", b + "[[resource]]\nfeature = \"feat\"\nid = \"r\"\nlabel = \"R\"\n"
                                                  "[[variant]]\nfeature = \"feat\"\nid = \"v\"\nmodule = \"m\"\nsource_rom = \"r\"\n"},
        {"CR LF line ends", "format_version = 1\r\nid = \"p\"\r\nversion = \"1\"\r\nname = \"n\"\r\n[[target]]\r\n"
                            "game_id = \"g\"\r\nrom_sha256 = \"" + kSha + "\"\r\n[[feature]]\r\nid = \"f\"\r\nname = \"F\"\r\n"},
    };
    for (const auto& c : cases) {
        PackageManifest m;
        std::string error;
        // EXPECT lets the remaining rows run after a failure, and the streamed text names the row
        // and the parser's reason.
        EXPECT_TRUE(mod_parse_manifest_text(c.text, m, &error)) << c.what << ": " << error;
    }
    // The integer option's default is its decimal text; choices stay on the
    // last option declared.
    PackageManifest m;
    // This is the row where a second feature stands between the option and its choice. The null
    // error pointer also covers a successful parse.
    ASSERT_TRUE(mod_parse_manifest_text(cases[3].text, m, nullptr));
    ASSERT_EQ(m.options.size(), 1u);
    // The choice reached the option although a [[feature]] header came in between, so a new
    // feature does not end the option that choices are added to.
    EXPECT_EQ(m.options[0].choices.size(), 1u);
}

TEST(Manifest, ReadsFromDisk) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named after the running test, which keeps it apart from other folders in the
    // shared temporary directory.
    fs::path dir = fs::path(::testing::TempDir()) / (std::string("modzip_manifest_") + info->name());
    // A run that was stopped early may have left files behind, so the folder is emptied before use
    // as well as at the end.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path file = dir / "manifest.toml";
    {
        // The braces close the stream, and so flush it, before the parser opens the file. Binary
        // mode keeps the line ends exactly as base_manifest() wrote them on every platform.
        std::ofstream out(file, std::ios::binary);
        out << base_manifest();
    }
    PackageManifest m;
    std::string error;
    EXPECT_TRUE(mod_parse_manifest(file, m, &error)) << error;
    EXPECT_EQ(m.id, "pkg");

    PackageManifest missing;
    // The error string is reused for both failing calls and compared whole each time, so the
    // parser has to replace the old text and not append to it.
    EXPECT_FALSE(mod_parse_manifest(dir / "nope.toml", missing, &error));
    EXPECT_EQ(error, "cannot open manifest: " + (dir / "nope.toml").string());
    // On Linux a directory can be opened as an input stream and fails only when it is read. It
    // must still be reported as a manifest that cannot be opened, not as an empty one with missing
    // fields.
    EXPECT_FALSE(mod_parse_manifest(dir, missing, &error));
    EXPECT_EQ(error, "cannot open manifest: " + dir.string());
    fs::remove_all(dir);
}

TEST(Manifest, CommitPlugin) {
    PackageManifest m;
    // The commit step looks the feature up by id in the manifest, so a feature with nothing but an
    // id is enough here.
    m.features.emplace_back();
    m.features[0].id = "f";
    std::string feature, id, error;
    // Two empty strings mean that no plugin block is open, which counts as success. This is what
    // lets an empty [[plugin]] header pass in the texts above.
    EXPECT_TRUE(mod_manifest_commit_plugin(feature, id, m, &error));  // nothing pending
    feature = "f";
    id = "p.one";
    EXPECT_TRUE(mod_manifest_commit_plugin(feature, id, m, &error));
    // A successful commit clears both pending strings, so a second commit cannot add the same
    // block again. That is why the test fills them in anew before each further call.
    EXPECT_TRUE(feature.empty() && id.empty());
    feature = "f";
    id = "p.one";
    EXPECT_TRUE(mod_manifest_commit_plugin(feature, id, m, &error));  // listed once per declaration
    // Repeated declarations are kept as they come. Code that reads this list must be ready to meet
    // the same id twice.
    EXPECT_EQ(m.features[0].plugins, (std::vector<std::string>{"p.one", "p.one"}));
    feature = "g";
    id = "p";
    // No feature "g" exists in this manifest, so the pending plugin has nowhere to go and the call
    // fails.
    EXPECT_FALSE(mod_manifest_commit_plugin(feature, id, m, &error));
    EXPECT_EQ(error, "plugin has an invalid feature or id");
}

}  // namespace
