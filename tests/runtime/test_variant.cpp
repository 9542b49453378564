// The variant registry: defaults, overwrites, refused names, a full registry,
// dropping variants, and its text fields always terminated.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/variant.h"

namespace {

// The registry is shared by the whole process, so it is emptied on both sides of each test; the
// counts and slot numbers expected below hold only from an empty start.
struct VariantRegistry : ::testing::Test {
    void SetUp() override { variant_clear(); }
    void TearDown() override { variant_clear(); }

    // Everything but the name stays zero, so the other text fields are empty and registration has
    // to fill in its defaults.
    static VariantPackagePart part(const char* name)
    {
        VariantPackagePart p = {};
        std::snprintf(p.name, sizeof p.name, "%s", name);
        return p;
    }
    // Sets the flag on the record itself, because variant_register_package leaves builtin at 0.
    // The registry must have room: the result is used without a null check. The pointer refers to
    // a registry slot, so don't rely on it after a drop has moved records.
    static VariantRecord* builtin(const char* name)
    {
        VariantRecord* r = variant_find_or_add(name);
        std::snprintf(r->pkg.name, sizeof r->pkg.name, "%s", name);
        r->builtin = 1;
        return r;
    }
};

TEST_F(VariantRegistry, PackagePartGetsDefaults)
{
    VariantPackagePart p = part("hard");
    // Above the limit on purpose: the 12 comes back as 8 in the stored record.
    p.boot_poke_count = 12;
    VariantRecord* r = variant_register_package(&p);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->pkg.display_name, "hard");
    EXPECT_STREQ(r->pkg.save_namespace, "hard");
    EXPECT_STREQ(r->pkg.selector_group, "default");
    EXPECT_STREQ(r->check_status, "not yet checked");
    EXPECT_EQ(r->pkg.boot_poke_count, 8u);
    EXPECT_EQ(r->builtin, 0u);
}

TEST_F(VariantRegistry, SecondRegistrationOverwrites)
{
    VariantPackagePart a = part("v");
    std::snprintf(a.module, sizeof a.module, "first");
    VariantPackagePart b = part("v");
    std::snprintf(b.module, sizeof b.module, "second");
    // Both parts are named "v", so the second call reuses the first one's record: the count stays
    // 1 and the module changes from "first" to "second".
    variant_register_package(&a);
    VariantRecord* r = variant_register_package(&b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(variant_count(), 1u);
    EXPECT_STREQ(r->pkg.module, "second");
}

TEST_F(VariantRegistry, RefusesEmptyNullAndBuiltinCollision)
{
    EXPECT_EQ(variant_register_package(nullptr), nullptr);
    VariantPackagePart empty = {};
    EXPECT_EQ(variant_register_package(&empty), nullptr);
    // The built-in must be there before the package part of the same name, or there is nothing to
    // collide with.
    builtin("base");
    VariantPackagePart clash = part("base");
    testing::internal::CaptureStderr();
    EXPECT_EQ(variant_register_package(&clash), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[variant] package variant 'base' collides with the title's builtin variant; ignored\n");
    EXPECT_EQ(variant_count(), 1u);
}

TEST_F(VariantRegistry, FullRegistryDropsNewNamesButFindsOld)
{
    // Names v0 to v31 take all 32 slots; a repeated name would reuse a record and leave room.
    for (int i = 0; i < VARIANT_MAX; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "v%d", i);
        VariantPackagePart p = part(name);
        ASSERT_NE(variant_register_package(&p), nullptr);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(variant_find_or_add("extra"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'extra' dropped\n");
    // A full registry still has to match existing names before it refuses for lack of room.
    EXPECT_NE(variant_find_or_add("v7"), nullptr);
    EXPECT_NE(variant_lookup("v31"), nullptr);
    EXPECT_EQ(variant_lookup(nullptr), nullptr);
}

TEST_F(VariantRegistry, DropKeepsBuiltinsAndMovesActive)
{
    // Built-ins and packages alternate (A, P1, B, P2), so the drop must close a gap: B moves from
    // slot 2 to slot 1. The active P2 disappears, and the active variant falls back to slot 0.
    builtin("A");
    VariantPackagePart p1 = part("P1");
    variant_register_package(&p1);
    builtin("B");
    VariantPackagePart p2 = part("P2");
    VariantRecord* r2 = variant_register_package(&p2);
    variant_set_active(r2);
    variant_drop_package_variants();
    ASSERT_EQ(variant_count(), 2u);
    EXPECT_STREQ(variant_at(0)->pkg.name, "A");
    EXPECT_STREQ(variant_at(1)->pkg.name, "B");
    EXPECT_EQ(variant_active(), variant_at(0));

    // An active built-in follows its record to its new slot.
    variant_clear();
    // Here P0 holds slot 0 and B slot 1. After the drop B is in slot 0, so the checks go through
    // variant_at(0) and not the old pointer b.
    VariantPackagePart p0 = part("P0");
    variant_register_package(&p0);
    VariantRecord* b = builtin("B");
    variant_set_active(b);
    variant_drop_package_variants();
    ASSERT_EQ(variant_count(), 1u);
    EXPECT_EQ(variant_active(), variant_at(0));
    EXPECT_STREQ(variant_active()->pkg.name, "B");
}

TEST_F(VariantRegistry, TextFieldsAlwaysTerminated)
{
    VariantPackagePart p = {};
    std::memset(&p, 'x', sizeof p);   // every text field full, no NUL anywhere
    // The memset filled the count with 'x' bytes too; this puts it back within range.
    p.boot_poke_count = 3;
    VariantRecord* r = variant_register_package(&p);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::strlen(r->pkg.name), sizeof r->pkg.name - 1);
    EXPECT_EQ(std::strlen(r->pkg.display_name), sizeof r->pkg.display_name - 1);
    EXPECT_EQ(std::strlen(r->pkg.patch_path), 1023u);
    EXPECT_EQ(std::strlen(r->pkg.feature_id), sizeof r->pkg.feature_id - 1);
    // The lookup takes the stored, shortened name, since p.name has no terminator and can't be
    // passed as a string.
    EXPECT_EQ(variant_lookup(r->pkg.name), r);
}

}  // namespace
