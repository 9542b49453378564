// Version order: a version text is split at '.' into pieces, and each piece
// into its leading run of digits (its number) and the rest. Pieces compare
// first by number (a piece without one sorts before any piece with one),
// then by the rest, byte by byte; a version that runs out of pieces first is
// the smaller. Numbers compare by value of any length, without converting
// them, so a 40-digit piece cannot overflow. Each step is a total order,
// so the whole is one too; the final byte comparison breaks the ties that
// leading zeros leave.
//
// Owns nothing; never allocates beyond the callers' strings.
#include "mods/version_order.h"

#include <string_view>

namespace {

struct VersionPiece {
    std::string_view number;  // leading digits without leading zeros ("" for 0)
    bool has_number = false;
    std::string_view rest;
};

VersionPiece version_piece(std::string_view piece) {
    VersionPiece p;
    size_t digits = 0;
    while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
    p.has_number = digits > 0;
    size_t first = 0;
    while (first < digits && piece[first] == '0') ++first;
    p.number = piece.substr(first, digits - first);
    p.rest = piece.substr(digits);
    return p;
}

int compare_numbers(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare_pieces(std::string_view a, std::string_view b) {
    VersionPiece x = version_piece(a), y = version_piece(b);
    if (x.has_number != y.has_number) return x.has_number ? 1 : -1;
    if (int c = compare_numbers(x.number, y.number)) return c;
    int c = x.rest.compare(y.rest);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

int mod_version_compare(const std::string& a, const std::string& b) {
    std::string_view x(a), y(b);
    size_t i = 0, j = 0;
    for (;;) {
        bool x_done = i > x.size(), y_done = j > y.size();
        if (x_done || y_done) {
            if (x_done != y_done) return x_done ? -1 : 1;
            break;
        }
        size_t xe = x.find('.', i), ye = y.find('.', j);
        if (xe == std::string_view::npos) xe = x.size();
        if (ye == std::string_view::npos) ye = y.size();
        if (int c = compare_pieces(x.substr(i, xe - i), y.substr(j, ye - j))) return c;
        i = xe + 1;
        j = ye + 1;
    }
    int c = x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
