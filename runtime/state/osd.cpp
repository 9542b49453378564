/*
 * Keeps the text, deadlines and pixels of the overlays and redraws a canvas only when its content
 * has changed. Setters store state, set a deadline and mark the canvas dirty; the getters, polled
 * by the host, drop what is past its deadline and render a dirty canvas before handing it out.
 * Badge, warning and ordinary toast share one canvas, while the volume gauge has its own. When
 * something on show goes away, one common expired flag is raised and stays up until it is
 * acknowledged or a new toast or warning appears.
 */
#include "runtime/state/osd.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/state/canvas.h"

static uint32_t default_ms_clock()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cut to 32 bits makes this wrap about every 49.7 days, which the signed deadline
    // comparisons below allow for.
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

static uint64_t default_counter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

// Has to agree with default_counter, which counts nanoseconds; install a counter and its frequency
// together.
static uint64_t default_frequency() { return 1000000000u; }

static uint32_t (*s_ms_clock)() = default_ms_clock;
static uint64_t (*s_counter)() = default_counter;
static uint64_t (*s_frequency)() = default_frequency;

// ---------------------------------------------------------------------------
// State.
// ---------------------------------------------------------------------------
static char g_toast_text[64];
static bool s_toast_visible;
static uint32_t s_toast_deadline;
// The warning shown and those waiting for it, oldest first.
struct OsdWaitingWarning {
    char text[64];
    uint32_t duration_ms;
};
static char s_warning_text[64];
static bool s_warning_visible;
static uint32_t s_warning_deadline;
static OsdWaitingWarning s_warnings_waiting[OSD_WARNINGS_WAITING];
static int s_warnings_waiting_count;
static char s_badge_text[64];
static bool s_badge_shown;
static bool s_fps_shown;
static bool s_turbo_on;

// Ring of the last 64 frame rates. s_fps_average is their sum divided by 64 even while fewer have
// been taken, so it reads low until s_fps_filled is set.
static float s_fps_samples[64];
static int s_fps_index;
static bool s_fps_filled;
static float s_fps_average;
static uint64_t s_fps_last_counter;

static uint32_t s_toast_canvas[OSD_TOAST_MAX_WIDTH * OSD_TOAST_MAX_HEIGHT];
static int32_t s_toast_width, s_toast_height;
static bool s_toast_dirty = true;
static int s_toast_line_chars;  // 0: no limit but the 64 a line is cut at

static int32_t s_volume = -1;
static bool s_volume_visible;
static uint32_t s_volume_deadline;
static bool s_volume_dirty;
static uint32_t s_volume_canvas[OSD_VOLUME_WIDTH * OSD_VOLUME_HEIGHT];

static bool s_overlay_expired;

// Deadlines already set are not converted: an overlay on show during a swap is then measured
// against the new clock.
void osd_set_clocks(uint32_t (*ms_clock)(), uint64_t (*counter)(), uint64_t (*frequency)())
{
    s_ms_clock = ms_clock ? ms_clock : default_ms_clock;
    s_counter = counter ? counter : default_counter;
    s_frequency = frequency ? frequency : default_frequency;
}

// The canvases keep their old pixels. The dirty toast flag, and a volume of -1 that no shown value
// can equal, force a redraw before either is handed out again.
void osd_reset_for_tests()
{
    g_toast_text[0] = '\0';
    s_toast_visible = false;
    s_toast_deadline = 0;
    s_warning_text[0] = '\0';
    s_warning_visible = false;
    s_warning_deadline = 0;
    std::memset(s_warnings_waiting, 0, sizeof s_warnings_waiting);
    s_warnings_waiting_count = 0;
    s_badge_text[0] = '\0';
    s_badge_shown = false;
    s_fps_shown = false;
    s_turbo_on = false;
    std::memset(s_fps_samples, 0, sizeof s_fps_samples);
    s_fps_index = 0;
    s_fps_filled = false;
    s_fps_average = 0;
    s_fps_last_counter = 0;
    s_toast_width = s_toast_height = 0;
    s_toast_dirty = true;
    s_toast_line_chars = 0;
    s_volume = -1;
    s_volume_visible = false;
    s_volume_deadline = 0;
    s_volume_dirty = false;
    s_overlay_expired = false;
    osd_set_clocks(nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Toasts and badge.
// ---------------------------------------------------------------------------
static uint32_t toast_duration(int duration_ms) { return (uint32_t)(duration_ms < 1 ? 2000 : duration_ms); }

void osd_toast(const char* text, int duration_ms)
{
    // Null or empty text is ignored rather than clearing the toast; osd_toast_hide does that.
    if (!text || !text[0]) return;
    std::snprintf(g_toast_text, sizeof g_toast_text, "%s", text);
    s_toast_visible = true;
    s_overlay_expired = false;
    s_toast_dirty = true;
    s_toast_deadline = s_ms_clock() + toast_duration(duration_ms);
}

void osd_toast_warning(const char* text, int duration_ms)
{
    if (!text || !text[0]) return;
    char t[64];
    // Cut to 63 characters before any comparison, because the stored texts are cut the same way; a
    // long warning repeated would otherwise never match itself.
    std::snprintf(t, sizeof t, "%s", text);
    const uint32_t duration = toast_duration(duration_ms);
    if (s_warning_visible && std::strcmp(t, s_warning_text) == 0) {
        // The picture stays the same, so only the deadline moves and nothing is marked dirty.
        s_warning_deadline = s_ms_clock() + duration;
        return;
    }
    if (s_warning_visible) {
        // A text already waiting keeps its place and its first duration. The deadline of a waiting
        // warning is set only when it comes up, so just the duration is stored.
        for (int i = 0; i < s_warnings_waiting_count; i++)
            if (std::strcmp(t, s_warnings_waiting[i].text) == 0) return;
        // With every place taken the newest takes the last one.
        const int at =
            s_warnings_waiting_count < OSD_WARNINGS_WAITING ? s_warnings_waiting_count++ : OSD_WARNINGS_WAITING - 1;
        std::memcpy(s_warnings_waiting[at].text, t, sizeof t);
        s_warnings_waiting[at].duration_ms = duration;
        return;
    }
    std::memcpy(s_warning_text, t, sizeof t);
    s_warning_visible = true;
    s_overlay_expired = false;
    s_toast_dirty = true;
    s_warning_deadline = s_ms_clock() + duration;
}

void osd_toast_hide()
{
    // With no toast up, the expired flag must not be raised for a change that did not happen.
    if (!s_toast_visible) return;
    s_toast_visible = false;
    g_toast_text[0] = '\0';
    s_overlay_expired = true;
    s_toast_dirty = true;
}

void osd_toast_slot_saved(int n)
{
    char t[32];
    std::snprintf(t, sizeof t, "Slot %d saved", n);
    osd_toast(t, 2000);
}

void osd_toast_slot_loaded(int n)
{
    char t[32];
    std::snprintf(t, sizeof t, "Slot %d loaded", n);
    osd_toast(t, 2000);
}

void osd_toast_slot_empty(int n)
{
    char t[32];
    std::snprintf(t, sizeof t, "Slot %d empty", n);
    osd_toast(t, 2000);
}

static void toast_expire_if_due()
{
    if (!s_toast_visible && !s_warning_visible) return;
    const uint32_t now = s_ms_clock();
    // The signed difference survives the clock's wrap: a deadline of 0x6D0 set at 0xFFFFFF00 for
    // 2000 ms is not yet due at 0xFFFFFF80, though a plain comparison would say so. It holds for
    // durations below 2^31 ms.
    if (s_toast_visible && (int32_t)(now - s_toast_deadline) >= 0) {
        s_toast_visible = false;
        g_toast_text[0] = '\0';
        s_overlay_expired = true;
        s_toast_dirty = true;
    }
    if (s_warning_visible && (int32_t)(now - s_warning_deadline) >= 0) {
        // The next warning waiting gets its whole time from now.
        if (s_warnings_waiting_count > 0) {
            std::memcpy(s_warning_text, s_warnings_waiting[0].text, sizeof s_warning_text);
            s_warning_deadline = now + s_warnings_waiting[0].duration_ms;
            s_warnings_waiting_count--;
            // The count is already lowered, so it is the number of entries left to move down;
            // memmove because source and target overlap.
            std::memmove(s_warnings_waiting, s_warnings_waiting + 1,
                         (size_t)s_warnings_waiting_count * sizeof s_warnings_waiting[0]);
        } else {
            s_warning_visible = false;
            s_warning_text[0] = '\0';
        }
        // Raised also when a waiting warning takes over, since the old text has gone either way.
        s_overlay_expired = true;
        s_toast_dirty = true;
    }
}

int osd_get_toast_canvas(const uint32_t** pixels, int* width, int* height)
{
    // Nothing expires by itself; a text past its deadline goes at the next poll or render. The
    // badge has no deadline and alone keeps the canvas visible.
    toast_expire_if_due();
    if (!s_toast_visible && !s_warning_visible && !s_badge_shown) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (s_toast_dirty) osd_render_toast();
    if (pixels) *pixels = s_toast_canvas;
    if (width) *width = s_toast_width;
    if (height) *height = s_toast_height;
    return 1;
}

void osd_set_toast_line_chars(int chars)
{
    if (chars < 0) chars = 0;
    if (chars == s_toast_line_chars) return;
    s_toast_line_chars = chars;
    s_toast_dirty = true;
}

namespace {
// Points into the source text and is not null-terminated at len, so the text must outlive it.
struct ToastLine {
    const char* text;
    int len;
};

// Breaks text into lines of at most limit characters, at the last blank
// that keeps a line within it (a word longer than a line is cut); up to the
// room left in out.
int toast_break(const char* text, int limit, ToastLine* out, int room)
{
    int n = 0, len = (int)std::strlen(text);
    const char* p = text;
    do {
        int take = len, next = len;
        if (len > limit) {
            // The search starts at p[limit], one past the line, so a word that ends exactly at the
            // limit still fits. With limit 8, "Slot 12 saved" breaks at the blank at 7 into "Slot
            // 12" and "saved".
            next = limit;
            while (next > 0 && p[next] != ' ') next--;
            if (next == 0) next = limit;
            take = next;
            while (take > 0 && p[take - 1] == ' ') take--;
        }
        out[n++] = {p, take};
        // Moves on by next, not take, then skips the blanks at the break so that the following
        // line does not start with one.
        p += next;
        len -= next;
        while (len > 0 && *p == ' ') {
            p++;
            len--;
        }
    } while (n < room && len > 0);
    return n;
}
}  // namespace

void osd_render_toast()
{
    toast_expire_if_due();
    // Top down: the badge, the warning, the ordinary toast, each broken to
    // the line width the picture holds.
    const char* text[3];
    int texts = 0;
    if (s_badge_shown) text[texts++] = s_badge_text;
    if (s_warning_visible) text[texts++] = s_warning_text;
    if (s_toast_visible) text[texts++] = g_toast_text;
    const int limit = s_toast_line_chars > 0 && s_toast_line_chars < 64 ? s_toast_line_chars : 64;
    // The loop below runs only while a line is free, which toast_break needs: it writes one line
    // before it looks at room. Text beyond the last line is dropped.
    ToastLine line[OSD_TOAST_MAX_LINES];
    int lines = 0;
    for (int i = 0; i < texts && lines < OSD_TOAST_MAX_LINES; i++)
        lines += toast_break(text[i], limit, line + lines, OSD_TOAST_MAX_LINES - lines);
    int longest = 0;
    for (int i = 0; i < lines; i++)
        if (line[i].len > longest) longest = line[i].len;
    // 16 pixels for each character and 8 of margin: 64 characters give 1032, exactly
    // OSD_TOAST_MAX_WIDTH.
    int32_t w = (int32_t)(16 * longest + 8);
    if (w < 1) w = 1;
    if (w > OSD_TOAST_MAX_WIDTH) w = OSD_TOAST_MAX_WIDTH;
    // 24 for one line, 18 more for each further one (8 when none).
    int32_t h = lines == 0 ? 8 : 6 + 18 * lines;
    s_toast_width = w;
    s_toast_height = h;
    OsdCanvas c = {s_toast_canvas, w, h};
    osd_fill_rect(c, 0, 0, w, h, 0xFF202020u);
    for (int i = 0; i < lines; i++) {
        // Room for the longest line, 64 characters, and the terminator the text drawing gets.
        char one[65];
        std::memcpy(one, line[i].text, (size_t)line[i].len);
        one[line[i].len] = 0;
        // The step of 9 is half of the 18 rows a line adds to the height, as the text is drawn at
        // double size.
        osd_draw_text_2x(c, 2, 2 + 9 * i, one, 0xFFFFFFFFu);
    }
    s_toast_dirty = false;
}

static void fps_reset()
{
    // Average, samples and index have to be cleared together, because each tick subtracts the old
    // sample in its slot from the average. A last counter of 0 means no earlier tick.
    s_fps_index = 0;
    s_fps_filled = false;
    s_fps_average = 0;
    s_fps_last_counter = 0;
    std::memset(s_fps_samples, 0, sizeof s_fps_samples);
}

void osd_set_fps_visible(bool on)
{
    if (on == s_fps_shown) return;
    s_fps_shown = on;
    // Measuring starts afresh, so the number shown holds no frames from before the badge was
    // turned on.
    if (on) fps_reset();
    osd_update_badge_text();
}

void osd_toggle_fps() { osd_set_fps_visible(!s_fps_shown); }

bool osd_fps_visible() { return s_fps_shown; }

void osd_set_turbo(bool on)
{
    if (on == s_turbo_on) return;
    s_turbo_on = on;
    osd_update_badge_text();
}

static int fps_shown_value()
{
    float v;
    // Before the ring is full the average is scaled up to the samples taken: three of 60 give 180
    // / 64 = 2.8125, and 2.8125 * 64 / 3 is 60 again.
    if (s_fps_filled) v = s_fps_average;
    else if (s_fps_index > 0) v = s_fps_average * 64.0f / (float)s_fps_index;
    else v = 0;
    return (int)(v + 0.5f);
}

void osd_fps_tick()
{
    uint64_t c = s_counter();
    uint64_t f = s_frequency();
    // The first tick only records the counter. The other tests keep out a zero frequency and a
    // division by zero when the counter has not moved.
    if (s_fps_last_counter != 0 && f != 0 && c != s_fps_last_counter) {
        float sample = (float)((double)f / (double)(c - s_fps_last_counter));
        // Replaces the oldest sample's share instead of summing all 64; slots not yet used hold 0.
        // At a frequency of 1000000000, a step of 20000000 is a sample of 50.
        s_fps_average += (sample - s_fps_samples[s_fps_index]) / 64.0f;
        s_fps_samples[s_fps_index] = sample;
        s_fps_index = (s_fps_index + 1) % 64;
        if (s_fps_index == 0) s_fps_filled = true;
    }
    if (s_fps_shown) osd_update_badge_text();
    s_fps_last_counter = c;
}

void osd_update_badge_text()
{
    char t[64];
    if (s_fps_shown && s_turbo_on) std::snprintf(t, sizeof t, "%d FPS  TURBO", fps_shown_value());
    else if (s_fps_shown) std::snprintf(t, sizeof t, "%d FPS", fps_shown_value());
    else if (s_turbo_on) std::snprintf(t, sizeof t, "TURBO");
    else t[0] = '\0';
    // Called on every tick while the rate is shown, so an unchanged text returns here and spares a
    // redraw.
    if (std::strcmp(t, s_badge_text) == 0) return;
    bool was_shown = s_badge_shown;
    std::memcpy(s_badge_text, t, sizeof t);
    s_badge_shown = t[0] != '\0';
    if (was_shown && !s_badge_shown) s_overlay_expired = true;
    s_toast_dirty = true;
}

// Clears the one flag all overlays share, so it acknowledges an expired badge or volume gauge as
// well.
void osd_ack_toast_expired() { s_overlay_expired = false; }
bool osd_overlay_expired() { return s_overlay_expired; }
const char* osd_toast_text() { return g_toast_text; }
const char* osd_toast_warning_text() { return s_warning_text; }
const char* osd_badge_text() { return s_badge_text; }

// ---------------------------------------------------------------------------
// Volume gauge.
// ---------------------------------------------------------------------------
void osd_show_volume(int volume)
{
    if (volume < 0) volume = 0;
    if (volume > 100) volume = 100;
    // The level starts at -1, so the first call draws the gauge even for volume 0. The same level
    // again only restarts the 1500 ms.
    if (volume != s_volume) s_volume_dirty = true;
    s_volume = volume;
    s_volume_visible = true;
    s_volume_deadline = s_ms_clock() + 1500u;
}

int osd_get_volume_canvas(const uint32_t** pixels, int* width, int* height)
{
    if (s_volume_visible && (int32_t)(s_ms_clock() - s_volume_deadline) < 0) {
        if (s_volume_dirty) osd_render_volume();
        if (pixels) *pixels = s_volume_canvas;
        if (width) *width = OSD_VOLUME_WIDTH;
        if (height) *height = OSD_VOLUME_HEIGHT;
        return 1;
    }
    // The first poll past the deadline hides the gauge and raises the flag; later polls find it
    // hidden and leave the flag alone.
    if (s_volume_visible) {
        s_volume_visible = false;
        s_overlay_expired = true;
    }
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}

void osd_render_volume()
{
    OsdCanvas c = {s_volume_canvas, OSD_VOLUME_WIDTH, OSD_VOLUME_HEIGHT};
    int v = s_volume < 0 ? 0 : s_volume;
    osd_fill_rect(c, 0, 0, OSD_VOLUME_WIDTH, OSD_VOLUME_HEIGHT, 0xC0202020u);
    osd_fill_rect(c, 22, 4, 16, 128, 0xFF505050u);
    // Rounded to 64 steps of 2 rows, growing up from row 132: 50 gives n = 32 and a top at row 68,
    // level with the middle tick; 100 gives 64 and fills the track to row 4.
    int n = (64 * v + 50) / 100;
    if (n > 0) osd_fill_rect(c, 22, 132 - 2 * n, 16, 2 * n, v > 0 ? 0xFFFFFFFFu : 0xFF808080u);
    static const int k_tick_rows[3] = {36, 68, 100};
    for (int row : k_tick_rows) {
        osd_fill_rect(c, 20, row, 2, 2, 0xFFC0C0C0u);
        osd_fill_rect(c, 38, row, 2, 2, 0xFFC0C0C0u);
    }
    char label[8];
    int len = std::snprintf(label, sizeof label, "%d%%", v);
    // Centres the label in 30 units, half the canvas width, at 8 units a character: "50%" starts
    // at (30 - 24) / 2 = 3.
    osd_draw_text_2x(c, (30 - 8 * len) / 2, 69, label, 0xFFFFFFFFu);
    s_volume_dirty = false;
}
