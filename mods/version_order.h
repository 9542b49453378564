// The order of package version texts: dotted numbers compare as numbers
// (1.9.0 before 1.10.0), everything else byte by byte. The catalog keys its
// installed versions with it, so the greatest version and the version rows
// follow it.
#pragma once
#include <string>

// Negative, zero or positive as a sorts before, equal to or after b. Zero
// only for equal texts: texts that tie as numbers ("1.01" and "1.1") are
// ordered by their bytes, so the order is total and a map never merges two
// installed versions.
int mod_version_compare(const std::string& a, const std::string& b);

struct ModVersionLess {
    bool operator()(const std::string& a, const std::string& b) const { return mod_version_compare(a, b) < 0; }
};
