// DSP-1 without firmware: the command protocol on the data register, the
// commands' maths computed natively, and the latency each command shows
// before its results are ready. Sine points, the reciprocal estimate and the
// square-root nodes are computed instead of read from the firmware's ROM.
#include <cmath>
#include <cstdio>

#include "runtime/cart/dsp1.h"

namespace {

// Answers the DSP-1 data register with native code. A command byte selects a table row, input
// bytes are gathered into words, dsp1_hle_execute computes the output words, and later accesses
// hand them out; Dsp1Hle keeps this state between calls. Completed transfers drop RQM and set a
// latency, which dsp1_hle_advance, or repeated access at one clock, counts down until RQM rises
// again. Command 0x02 stores view values that 0x06 and 0x0A need, and these stop the HLE when no
// valid set exists. A stopped HLE ignores further writes.
struct CommandInfo {
    uint8_t command, inputs, outputs;
    uint16_t latency;  // 0: depends on the inputs
};

// Counts are in words and must stay within the 7 inputs and 4 outputs of Dsp1Hle. The rows with
// latency 0 get theirs from parameter_latency and project_latency.
const CommandInfo kCommands[] = {
    {0x00, 2, 1, 4},  {0x20, 2, 1, 4},  {0x02, 7, 4, 0},  {0x04, 2, 2, 4},   {0x10, 2, 2, 40},  {0x06, 3, 3, 0},
    {0x08, 3, 2, 6},  {0x0C, 3, 2, 4},  {0x0A, 1, 4, 130}, {0x18, 4, 1, 6}, {0x28, 3, 1, 65}, {0x80, 0, 0, 2},
};

const CommandInfo* find_command(uint8_t c)
{
    for (const CommandInfo& i : kCommands)
        if (i.command == c) return &i;
    return nullptr;
}

// ---- Fixed-point helpers ----------------------------------------------------------

inline int16_t mul15(int32_t a, int32_t b) { return (int16_t)((int32_t)((int16_t)a * (int32_t)(int16_t)b) >> 15); }
// Wraps modulo 65,536 instead of saturating: 40,000 becomes -25,536.
inline int16_t s16(int32_t v) { return (int16_t)(uint16_t)(uint32_t)v; }
// Shifts as unsigned and drops what leaves the top. Callers pass the count from nz, which keeps
// the sign intact.
inline int16_t shl16(int16_t v, int n) { return (int16_t)(uint16_t)((uint32_t)(uint16_t)v << n); }

// Bits from bit 14 down that repeat the sign bit before the first that differs.
int nz(int16_t x)
{
    uint16_t u = (uint16_t)x;
    uint16_t sign = (u >> 15) & 1;
    // 0x1000 gives 2, and shifting left by 2 makes 0x4000. Both 0 and -1 give 15.
    int n = 0;
    for (int b = 14; b >= 0 && ((u >> b) & 1) == sign; b--) n++;
    return n;
}

// Turns a mantissa and exponent back into a plain 16-bit number. A positive exponent cannot be
// represented and saturates by sign to 0x7FFF or -0x7FFF; a negative one shifts right, so 0x4000
// with -2 gives 0x1000.
int16_t fit(int16_t m, int e)
{
    if (e == 0) return m;
    if (e > 0) return m > 0 ? (int16_t)0x7FFF : m < 0 ? (int16_t)-0x7FFF : (int16_t)0;
    // Kept apart from the shift below, which would turn a negative mantissa into -1 instead of 0.
    if (-e >= 16) return 0;
    return (int16_t)(m >> -e);
}

// Finds the shift that brings the leading bit to bit 29, then takes the 16 bits from bit 15 up as
// the mantissa. 0x1000 needs a shift of 17 and gives 0x4000; 0 gives mantissa 0 and shift 30.
void norm32(int32_t v, int16_t* mant, int* shift)
{
    uint32_t mag = (uint32_t)(v < 0 ? ~v : v);
    int s = 0;
    while (s < 30 && !((mag >> (29 - s)) & 1)) s++;
    int32_t m = (int32_t)(uint16_t)(((uint32_t)v << s) >> 15);
    if (s == 4) m -= (v >> 11) & 15;
    *mant = s16(m);
    *shift = s;
}

// Sine point of the angle's high byte, full circle 65,536.
int32_t sine_point(int32_t a)
{
    // The wrap to 16 bits makes the angle periodic, so callers may add a quarter circle freely:
    // 0x7000 + 0x4000 = 0xB000 is read as -0x5000.
    int16_t angle = (int16_t)(uint16_t)((uint32_t)a & 0xFF00);
    double v = std::sin(angle * M_PI / 32768.0) * 32768.0;
    // The sine of a quarter circle scales to 32,768, one more than 16 signed bits can hold.
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    return (int32_t)v;
}

uint32_t isqrt64(uint64_t v)
{
    // A double holds 53 significant bits, so the estimate can be slightly off for large v; the two
    // loops settle it on the exact floor.
    uint64_t r = (uint64_t)std::sqrt((double)v);
    while (r * r > v) r--;
    while ((r + 1) * (r + 1) <= v) r++;
    return (uint32_t)r;
}

// Square root of v/64 scaled to 32,767: v = 64 gives 32,767 and v = 16 gives 16,383. The product
// needs 64 bits.
int32_t root_node(int32_t v) { return (int32_t)isqrt64((uint64_t)(uint32_t)v * 0x3FFF0005ull / 64); }

}  // namespace

int16_t dsp1_hle_sin(int16_t a)
{
    // -32768 has no positive counterpart, so the negation below would call itself with the same
    // value for ever.
    if (a == -32768) return 0;
    if (a < 0) return (int16_t)-dsp1_hle_sin((int16_t)-a);
    // Converts the low byte to radians in 1/32768 units, since 102944 / 32768 is about pi: 0x80
    // gives 402. The next line adds that times the cosine, a first-order step from the sine point.
    int32_t frac = ((a & 0xFF) * 102944) >> 15;
    int32_t r = sine_point(a) + ((sine_point(a + 0x4000) * frac) >> 15);
    if (r >= 0x8000) r = 0x7FFF;
    return (int16_t)r;
}

int16_t dsp1_hle_cos(int16_t a)
{
    if (a == -32768) return (int16_t)-32768;
    // Cosine is even, so only magnitudes are computed. The derivative is minus the sine, hence the
    // subtraction below.
    int32_t x = a < 0 ? -(int32_t)a : a;
    int32_t frac = ((x & 0xFF) * 102944) >> 15;
    int32_t r = sine_point(x + 0x4000) - ((sine_point(x) * frac) >> 15);
    if (r < -0x8000) r = -0x7FFF;
    if (r > 0x7FFF) r = 0x7FFF;
    return (int16_t)r;
}

// Returns the reciprocal of c * 2^e as a mantissa and an exponent, with mantissas as fractions of
// 32,768. c = 0x4000 with e = 0 is one half and gives 0x7FFF with exponent 1, just under 2.
void dsp1_hle_inverse(int16_t c, int16_t e, int16_t* c_out, int16_t* e_out)
{
    // Zero gets the largest mantissa and a huge exponent, so a later fit saturates. It must leave
    // here because the doubling loop below would never end on it.
    if (c == 0) {
        *c_out = 0x7FFF;
        *e_out = 47;
        return;
    }
    bool negative = c < 0;
    int32_t m = c == -32768 ? 0x7FFF : (negative ? -(int32_t)c : c);
    int32_t exp = e;
    // Each doubling is paid for in the exponent, so m * 2^exp keeps its value.
    while (m < 0x4000) {
        m <<= 1;
        exp--;
    }
    int32_t i;
    if (m == 0x4000) {
        if (!negative) {
            i = 0x7FFF;
        } else {
            // Minus two is exact as -0x4000 with an exponent one higher, whereas the positive case
            // must settle for 0x7FFF.
            i = (int16_t)0xC000;
            exp--;
        }
    } else {
        // First estimate of 2^29 / m from the upper bits of m, rounded to nearest. m = 0x6000
        // gives 0x5555, about 0.667, which the final exponent of 1 turns into 1.333, the
        // reciprocal of 0.75.
        i = ((m >> 7) * 64 + 0x20000000) / (m & ~0x7F);
        if (i > 0x7FFF) i = 0x7FFF;
        for (int step = 0; step < 2; step++) {
            int32_t t = (m * i) >> 15;
            // Newton step: i becomes 2 * i * (1 - t). Once t, the product of m and i, is one half,
            // i no longer changes.
            i = (i + ((-i * t) >> 15)) * 2;
            // A refined reciprocal of a magnitude above $4000 stays below 1.
            if (i > 0x7FFF) i = 0x7FFF;
        }
        if (negative) i = -i;
    }
    *c_out = (int16_t)i;
    *e_out = s16(1 - exp);
}

bool dsp1_hle_command_shape(uint8_t command, uint8_t* inputs, uint8_t* outputs)
{
    const CommandInfo* c = find_command(command);
    if (!c) return false;
    if (inputs) *inputs = c->inputs;
    if (outputs) *outputs = c->outputs;
    return true;
}

// ---- Commands ---------------------------------------------------------------------------

static bool cmd_parameter(Dsp1Hle& h)
{
    int16_t Fx = (int16_t)h.input[0], Fy = (int16_t)h.input[1], Fz = (int16_t)h.input[2];
    int16_t Lfe = (int16_t)h.input[3], Les = (int16_t)h.input[4], Aas = (int16_t)h.input[5],
            Azs = (int16_t)h.input[6];
    // Cleared first, so a refused angle cannot leave an older set of view values marked usable.
    h.valid = 0;
    // Accepts Azs from -0x3800 to 0x3800: 0x3800 gives 0x7000 and passes, 0x3801 gives 0x7001 and
    // fails. This keeps cZ away from zero for the reciprocals below.
    if ((((uint32_t)(uint16_t)Azs + 0x3800u) & 0xFFFFu) > 0x7000u) return false;
    h.sA = dsp1_hle_sin(Aas);
    h.cA = dsp1_hle_cos(Aas);
    h.sZ = dsp1_hle_sin(Azs);
    h.cZ = dsp1_hle_cos(Azs);
    // The two angles give the direction N = (-sA*sZ, cA*sZ, cZ), of length one apart from
    // rounding.
    h.Nx = mul15(-h.sA, h.sZ);
    h.Ny = mul15(h.cA, h.sZ);
    h.Nz = mul15(h.cZ, 0x7FFF);
    int16_t X0 = s16(Fx + mul15(Lfe, h.Nx));
    int16_t Y0 = s16(Fy + mul15(Lfe, h.Ny));
    int16_t Cz = s16(Fz + mul15(Lfe, h.Nz));
    // G is the point above moved back along N by Les. cmd_project measures its inputs from there.
    h.Gx = s16(X0 - mul15(Les, h.Nx));
    h.Gy = s16(Y0 - mul15(Les, h.Ny));
    h.Gz = s16(Cz - mul15(Les, h.Nz));
    h.Les = Les;
    // Les is kept as mantissa and exponent for precision in later products: 0x0100 is stored as
    // 0x4000 with exponent -6. Cz gets the same treatment.
    h.Les_C = shl16(Les, nz(Les));
    h.Les_E = (int16_t)-nz(Les);
    int hz = nz(Cz);
    h.CentreZ_C = shl16(Cz, hz);
    h.CentreZ_E = (int16_t)-hz;
    int16_t C1, E1;
    dsp1_hle_inverse(h.cZ, 0, &C1, &E1);
    // plane is Cz / cZ, the distance along N from (X0, Y0, Cz) to height 0. The product is
    // normalised again before fit applies the summed exponents.
    int16_t dd = mul15(h.CentreZ_C, C1);
    int n = nz(dd);
    int16_t plane = fit(shl16(dd, n), E1 - n - hz);
    int16_t V = mul15(h.sZ, plane);
    // Going back along N by plane changes x by sA*sZ*plane, because Nx is -sA*sZ; y follows in the
    // same way with the opposite sign.
    int16_t Cx = s16(X0 + mul15(h.sA, V));
    int16_t Cy = s16(Y0 - mul15(h.cA, V));
    h.VOffset = mul15(h.cZ, Les);
    int16_t C2, E2;
    dsp1_hle_inverse(h.sZ, 0, &C2, &E2);
    int a = nz(h.VOffset);
    // Forms -(Les * cZ) / sZ. When sZ is 0 the reciprocal's exponent of 47 makes fit saturate, or
    // give 0 if VOffset is 0.
    int16_t w = mul15(shl16(h.VOffset, a), C2);
    int b = nz(w);
    int16_t Vva = fit(s16(-shl16(w, b)), E2 - a - b);
    dsp1_hle_inverse(h.cZ, 0, &h.SecZ_C, &h.SecZ_E);
    // Set only once all fields that cmd_project and cmd_raster read are filled.
    h.valid = 1;
    h.output[0] = 0;
    h.output[1] = (uint16_t)Vva;
    h.output[2] = (uint16_t)Cx;
    h.output[3] = (uint16_t)Cy;
    return true;
}

static bool cmd_raster(Dsp1Hle& h)
{
    if (!h.valid) return false;
    int16_t line = (int16_t)h.input[0];
    int16_t C, E;
    // Divides the centre height by a value linear in the line number. The exponent 7 leaves 8
    // fractional bits in the ratio: height and divisor both 256 give A = 255, just under 1.0.
    dsp1_hle_inverse(s16(mul15(h.sZ, line) + h.VOffset), 7, &C, &E);
    int16_t f = mul15(h.CentreZ_C, C);
    int n = nz(f);
    int16_t A = fit(shl16(f, n), E + h.CentreZ_E - n);
    // B is the same ratio multiplied by the stored reciprocal of cZ, so the vertical scale grows
    // with the tilt.
    int16_t g = mul15(h.SecZ_C, f);
    int r = nz(g);
    int16_t B = fit(shl16(g, r), E + h.CentreZ_E + h.SecZ_E - r);
    // The four words are A and B turned by the angle behind sA and cA.
    h.output[0] = (uint16_t)mul15(h.cA, A);
    h.output[1] = (uint16_t)mul15(-h.sA, B);
    h.output[2] = (uint16_t)mul15(h.sA, A);
    h.output[3] = (uint16_t)mul15(h.cA, B);
    return true;
}

static bool cmd_project(Dsp1Hle& h)
{
    if (!h.valid) return false;
    int16_t mant[3];
    int shift[3];
    const int16_t ground[3] = {h.Gx, h.Gy, h.Gz};
    for (int i = 0; i < 3; i++) {
        // The difference is taken in 32 bits because two 16-bit coordinates can lie up to 65,535
        // apart.
        norm32((int32_t)(int16_t)h.input[i] - ground[i], &mant[i], &shift[i]);
        mant[i] = (int16_t)(mant[i] >> 1);
    }
    int m = shift[0];
    if (shift[1] < m) m = shift[1];
    if (shift[2] < m) m = shift[2];
    // Brings the three components to one scale, set by the largest. Shifts of 17, 18 and 20 make m
    // = 16, so the components move right by 0, 1 and 3.
    m -= 1;
    for (int i = 0; i < 3; i++) {
        int e = shift[i] - 1 - m;
        if (e > 0) mant[i] = e >= 16 ? (int16_t)0 : (int16_t)(mant[i] >> e);
        else mant[i] = mul15(mant[i], 0x7FFF);
    }
    int16_t mx = mant[0], my = mant[1], mz = mant[2];
    int s = 16 - m;
    int16_t d = s16(-(mul15(h.Nz, mz) + mul15(h.Ny, my) + mul15(h.Nx, mx)));
    // The components carry a factor of 2^(m - 15), so shifting back by 16 - m yields twice the
    // distance along N. The halving in A takes that out.
    int64_t D = s >= 0 ? (int64_t)d * ((int64_t)1 << (s > 62 ? 62 : s)) : ((int64_t)d >> (-s > 63 ? 63 : -s));
    // An arithmetic shift keeps -1 at -1, so without this a tiny negative rest would take one off
    // A.
    if (D == -1) D = 0;
    int64_t A = (int64_t)(uint16_t)h.Les + (D >> 1);
    int16_t mA;
    int l;
    norm32((int32_t)A, &mA, &l);
    // The exponent belonging to mA: A is about mA * 2^q.
    int q = 15 - l;
    int16_t C, E;
    dsp1_hle_inverse(mA, 0, &C, &E);
    int16_t P = mul15(h.Les_C, C);
    // hh and v measure the offset along two axes at right angles to N: (cA, sA, 0) and (-sA*cZ,
    // cA*cZ, -sZ). Multiplying by P, the mantissa of Les / A, projects them.
    int16_t hh = s16(mul15(mul15(h.sA, 0x7FFF), my) + mul15(mul15(h.cA, 0x7FFF), mx));
    int16_t hv = mul15(hh, P);
    int16_t H = fit(shl16(hv, nz(hv)), h.Les_E - nz(hv) - q + s);
    int16_t v = s16(mul15(mul15(-h.sZ, 0x7FFF), mz) + mul15(mul15(-h.sA, h.cZ), mx) + mul15(mul15(h.cA, h.cZ), my));
    int16_t vv = mul15(v, P);
    int16_t V = fit(shl16(vv, nz(vv)), h.Les_E - nz(vv) - q + s);
    // The scale Les / A with 8 fractional bits: both at 256 give 255.
    int16_t M = fit(shl16(P, nz(P)), h.Les_E - nz(P) - q - 7 + E);
    h.output[0] = (uint16_t)H;
    h.output[1] = (uint16_t)V;
    h.output[2] = (uint16_t)M;
    return true;
}

static uint32_t sum_squares(const Dsp1Hle& h)
{
    uint32_t sum = 0;
    for (int i = 0; i < 3; i++) {
        int32_t v = (int16_t)h.input[i];
        // Each square is at most 2^30, so three of them fit in 32 unsigned bits.
        sum += (uint32_t)(v * v);
    }
    return sum;
}

static bool cmd_distance(Dsp1Hle& h)
{
    uint32_t sum = sum_squares(h);
    if (sum == 0) {
        h.output[0] = 0;
        return true;
    }
    int16_t mant;
    int s;
    norm32((int32_t)sum, &mant, &s);
    // The root halves the exponent, so the shift has to be even. A sum of 25 has s = 25 and
    // mantissa 25,600; halving that to 12,800 pairs it with the final shift of 12.
    if (s & 1) mant = (int16_t)(mant >> 1);
    if (mant < 0x2000) return false;
    // Picks one of the 1/64 steps, 16 to 63, whose square roots are the nodes interpolated below;
    // 12,800 gives 25.
    int32_t v = mant >> 9;
    int32_t r0 = root_node(v), r1 = root_node(v + 1);
    int32_t result = (((r1 - r0) * (mant & 0x1FF)) >> 9) + r0;
    if (mant & 0x200) result -= r1 - r0;
    result >>= s / 2;
    h.output[0] = (uint16_t)result;
    return true;
}

bool dsp1_hle_execute(Dsp1State* d)
{
    Dsp1Hle& h = d->hle_state;
    const int16_t w0 = (int16_t)h.input[0], w1 = (int16_t)h.input[1], w2 = (int16_t)h.input[2];
    switch (h.command) {
    case 0x00:
    case 0x20: {
        uint16_t r = (uint16_t)mul15(w0, w1);
        if (h.command == 0x20) r |= 1;
        h.output[0] = r;
        return true;
    }
    case 0x02: return cmd_parameter(h);
    case 0x04:
        h.output[0] = (uint16_t)mul15(w1, dsp1_hle_sin(w0));
        h.output[1] = (uint16_t)mul15(w1, dsp1_hle_cos(w0));
        return true;
    case 0x10: {
        int16_t c, e;
        dsp1_hle_inverse(w0, w1, &c, &e);
        h.output[0] = (uint16_t)c;
        h.output[1] = (uint16_t)e;
        return true;
    }
    case 0x06: return cmd_project(h);
    case 0x08: {
        // The doubled sum is returned as two words, low word first.
        uint32_t r = sum_squares(h) << 1;
        h.output[0] = (uint16_t)r;
        h.output[1] = (uint16_t)(r >> 16);
        return true;
    }
    case 0x0C: {
        int16_t c = dsp1_hle_cos(w0), s = dsp1_hle_sin(w0);
        // Rotates (w1, w2) by the angle w0. A quarter turn, 0x4000, gives roughly (w2, -w1), and
        // sums wrap instead of saturating.
        h.output[0] = (uint16_t)s16(mul15(w1, c) + mul15(s, w2));
        h.output[1] = (uint16_t)s16(mul15(c, w2) - mul15(s, w1));
        return true;
    }
    case 0x0A: return cmd_raster(h);
    case 0x18: {
        int32_t r = (int16_t)h.input[3];
        // Subtracted as unsigned and then read as signed, so the result is negative when r squared
        // exceeds the sum.
        uint32_t v = sum_squares(h) - (uint32_t)(r * r);
        h.output[0] = (uint16_t)((int32_t)v >> 15);
        return true;
    }
    case 0x28: return cmd_distance(h);
    case 0x80: return true;
    default: return false;
    }
}

// ---- Protocol -----------------------------------------------------------------------------

static uint32_t parameter_latency(const uint16_t* in)
{
    uint16_t w0 = in[0], w5 = in[5];
    if (w0 == 0x880) return 529;
    if (w0 == 0x800) return 483;
    if (w0 != 0xEE0) return 503;
    if (w5 == 0x8000) return 505;
    if (w5 == 0xC0) return 517;
    return 521;
}

// Depends on the inputs of the last 0x02 command as well as on the current point, which is why
// param_inputs is kept. A stored first word of 0x800 with y = 0xB00 gives 336.
static uint32_t project_latency(const Dsp1Hle& h)
{
    uint16_t pw0 = h.param_inputs[0], pw5 = h.param_inputs[5];
    uint16_t x = h.input[0], y = h.input[1];
    if (pw0 == 0x800) return y < 0xB10 ? 336 : 334;
    if (pw0 != 0xEE0) return 338;
    if (x <= 0x430) return pw5 == 0xC0 ? 327 : pw5 == 0x8000 ? 339 : 334;
    if (x == 0xE60) {
        if (pw5 == 0xC0) return (y & 0x80) ? 351 : 353;
        return pw5 == 0x8000 ? 353 : 356;
    }
    if (x == 0xEE0) {
        if (pw5 == 0xC0) return (y == 0xBD0 || y == 0xB10) ? 346 : y == 0xA50 ? 342 : 344;
        if (pw5 == 0x8000) return 321;
        return y == 0xBD0 ? 298 : 338;
    }
    return 338;
}

static uint32_t command_latency(const Dsp1Hle& h)
{
    if (h.command == 0x02) return parameter_latency(h.input);
    if (h.command == 0x06) return project_latency(h);
    const CommandInfo* c = find_command(h.command);
    return c ? c->latency : 2;
}

static uint8_t access_status(const Dsp1State* d)
{
    return (uint8_t)(d->status[DSP1_RQM] << 7 | d->status[DSP1_DRS] << 4 | d->status[DSP1_DRC] << 2);
}

static void log_access(Dsp1State* d, uint8_t value, uint8_t write, uint8_t status)
{
    // access_count only grows. The mask picks the slot, which works because the ring size is a
    // power of two.
    Dsp1Access& a = d->access_ring[d->access_count & (DSP1_ACCESS_RING - 1)];
    a.master = d->last_clock;
    a.value = value;
    a.write = write;
    a.status = status;
    a.hle_state = d->hle_state.state;
    a.command = d->hle_state.command;
    a.input_byte = d->hle_state.input_index;
    a.output_byte = d->hle_state.output_index;
    d->access_count++;
}

// The latency must not be 0: dsp1_hle_advance treats 0 as nothing to wait for and would never
// raise RQM.
static void raise_after(Dsp1State* d, uint32_t latency)
{
    d->status[DSP1_RQM] = 0;
    d->hle_state.latency = latency;
}

// Polling the data register at one clock counts as time passing.
static void poll_penalty(Dsp1State* d)
{
    Dsp1Hle& h = d->hle_state;
    if (h.last_access_valid && h.last_access_clock == d->last_clock && h.latency != 0 &&
        h.state != DSP1_HLE_STOPPED) {
        // A guest that polls without its clock moving would otherwise wait for ever. A latency of
        // 130 runs out after 22 repeated accesses.
        h.latency = h.latency > 6 ? h.latency - 6 : 0;
        if (h.latency == 0) d->status[DSP1_RQM] = 1;
    }
    h.last_access_clock = d->last_clock;
    h.last_access_valid = 1;
}

static void hle_stop(Dsp1State* d)
{
    Dsp1Hle& h = d->hle_state;
    h.state = DSP1_HLE_STOPPED;
    h.stop_command = h.command;
    h.latency = 0;
    d->status[DSP1_DRC] = 1;
    d->status[DSP1_DRS] = 0;
    // With the latency at 0 as well, neither time nor polling raises RQM again.
    d->status[DSP1_RQM] = 0;
    uint64_t ring = DSP1_ACCESS_RING;
    uint64_t n = d->access_count < ring ? d->access_count : ring;
    // Starts at the oldest entry still in the ring, so the history prints in order.
    for (uint64_t i = d->access_count - n; i < d->access_count; i++) {
        const Dsp1Access& a = d->access_ring[i & (DSP1_ACCESS_RING - 1)];
        std::fprintf(stderr,
                     "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                     (unsigned long long)a.master, a.write ? 'W' : 'R', a.value, a.status, a.hle_state, a.command,
                     a.input_byte, a.output_byte);
    }
    std::fprintf(stderr, "[dsp1] HLE stopped on unsupported or invalid command %02x; provide DSP-1 firmware to continue\n",
                 h.stop_command);
}

// Runs the current command; false when it stopped the HLE.
static bool hle_execute(Dsp1State* d)
{
    Dsp1Hle& h = d->hle_state;
    if (h.command == 0x02)
        for (int i = 0; i < 7; i++) h.param_inputs[i] = h.input[i];
    if (!dsp1_hle_execute(d)) {
        hle_stop(d);
        return false;
    }
    h.output_index = 0;
    h.wrote_in_output = 0;
    d->status[DSP1_DRS] = 0;
    // Results count as ready at once; callers that want a delay lower RQM again through
    // raise_after.
    d->status[DSP1_RQM] = 1;
    if (h.output_count) {
        h.state = DSP1_HLE_OUTPUT;
        // Results go out as 16-bit words, while command bytes are awaited with DRC set.
        d->status[DSP1_DRC] = 0;
    } else {
        h.state = DSP1_HLE_WAIT;
        h.command = 0;
        h.input_count = h.output_count = 0;
        h.input_index = 0;
        d->status[DSP1_DRC] = 1;
    }
    return true;
}

// After the last output byte. Returns whether a Raster continued.
static bool hle_finish(Dsp1State* d)
{
    Dsp1Hle& h = d->hle_state;
    if (h.command == 0x0A && !h.wrote_in_output) {
        // Raster goes on by itself with the next line number, until the host writes during the
        // output phase.
        h.input[0] = (uint16_t)(h.input[0] + 1);
        hle_execute(d);
        return true;
    }
    h.state = DSP1_HLE_WAIT;
    h.command = 0;
    h.input_count = h.output_count = 0;
    h.input_index = h.output_index = 0;
    h.wrote_in_output = 0;
    d->status[DSP1_DRC] = 1;
    d->status[DSP1_DRS] = 0;
    d->status[DSP1_RQM] = 1;
    return false;
}

// One output byte; the index moves on, whether the S-CPU read or wrote.
static uint8_t output_byte(Dsp1State* d)
{
    Dsp1Hle& h = d->hle_state;
    // An access before the result is ready yields 0 and leaves the index alone, so no output byte
    // is lost.
    if (h.state != DSP1_HLE_OUTPUT || !d->status[DSP1_RQM]) return 0;
    uint8_t idx = h.output_index;
    uint16_t word = h.output[(idx >> 1) & 3];
    uint8_t v = (idx & 1) ? (uint8_t)(word >> 8) : (uint8_t)word;
    // Set after the low byte and clear after the high one. hle_execute or hle_finish then sets the
    // flags anew when the last word is done.
    d->status[DSP1_DRS] = (idx & 1) ^ 1;
    h.output_index = (uint8_t)(idx + 1);
    if (idx & 1) {
        if (h.output_index >= h.output_count * 2) {
            bool raster = hle_finish(d);
            // A continued Raster can itself stop the HLE, and then no latency may be set.
            if (h.state != DSP1_HLE_STOPPED) raise_after(d, raster ? 121 : 3);
        } else {
            raise_after(d, 2);
        }
    }
    return v;
}

uint8_t dsp1_hle_host_read(Dsp1State* d)
{
    // Taken before the transfer changes the flags. The byte is known only afterwards, so the log
    // entry is written last.
    uint8_t status = access_status(d);
    poll_penalty(d);
    uint8_t v = output_byte(d);
    log_access(d, v, 0, status);
    return v;
}

void dsp1_hle_host_write(Dsp1State* d, uint8_t value)
{
    poll_penalty(d);
    // Logged before it is handled, so that the history hle_stop prints includes the write that
    // caused the stop.
    log_access(d, value, 1, access_status(d));
    Dsp1Hle& h = d->hle_state;
    switch (h.state) {
    case DSP1_HLE_WAIT: {
        d->command_counts[value]++;
        h.command = value;
        const CommandInfo* c = find_command(value);
        if (!c) {
            hle_stop(d);
            return;
        }
        h.input_count = c->inputs;
        h.output_count = c->outputs;
        for (uint16_t& w : h.input) w = 0;
        h.input_index = h.output_index = 0;
        if (c->inputs) {
            h.state = DSP1_HLE_INPUT;
            d->status[DSP1_DRC] = 0;
            d->status[DSP1_DRS] = 0;
        } else if (!hle_execute(d)) {
            return;
        }
        raise_after(d, 2);
        return;
    }
    case DSP1_HLE_INPUT: {
        uint8_t idx = h.input_index;
        // The low byte of each word arrives first. The modulo keeps the index inside the seven
        // words.
        uint16_t& w = h.input[(idx >> 1) % 7];
        if (idx & 1) w = (uint16_t)((w & 0x00FF) | value << 8);
        else w = (uint16_t)((w & 0xFF00) | value);
        h.input_index = (uint8_t)(idx + 1);
        d->status[DSP1_DRS] = h.input_index & 1;
        // Indexes count bytes and counts are words: command 0x00 takes 2 words and runs on its
        // fourth byte.
        if (h.input_index >= h.input_count * 2) {
            uint32_t latency = command_latency(h);
            if (hle_execute(d)) raise_after(d, latency);
        } else if (idx & 1) {
            // RQM drops only after a whole word and stays high between its two bytes.
            raise_after(d, 2);
        }
        return;
    }
    case DSP1_HLE_OUTPUT:
        // A write here uses up one output byte without returning it, and marks a running Raster to
        // end after its last byte.
        h.wrote_in_output = 1;
        output_byte(d);
        return;
    default: return;
    }
}

void dsp1_hle_advance(Dsp1State* d, uint64_t cycles)
{
    Dsp1Hle& h = d->hle_state;
    // A latency of 0 means RQM has already been settled, so passing time must not touch it.
    if (h.latency == 0 || h.state == DSP1_HLE_STOPPED) return;
    if (cycles >= h.latency) {
        h.latency = 0;
        d->status[DSP1_RQM] = 1;
    } else {
        h.latency -= (uint32_t)cycles;
    }
}

void dsp1_hle_reset(Dsp1State* d)
{
    // Also clears valid, so 0x06 and 0x0A are refused until a 0x02 succeeds. The flags then read
    // as ready for a single command byte, 0x84 at the status port.
    d->hle_state = Dsp1Hle{};
    d->status[DSP1_DRC] = 1;
    d->status[DSP1_DRS] = 0;
    d->status[DSP1_RQM] = 1;
}
