#include "menus/datetime.h"

#include <array>
#include <chrono>
#include <ctime>

#include "engine/context.h"

namespace menus {

namespace {
constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds down where C++ division rounds toward zero: FloorDiv(-1, 86400) is -1, not 0, so a moment
// just before 1970 falls on the day before.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// 2019-03-05 gives 17960; days before 1970 give negative numbers.
int64_t DaysOf(int y, int m, int d) {
    using namespace std::chrono;
    return sys_days{year{y} / month{unsigned(m)} / day{unsigned(d)}}.time_since_epoch().count();
}

bool ValidDate(int y, int m, int d) {
    using namespace std::chrono;
    return year_month_day{year{y} / month{unsigned(m)} / day{unsigned(d)}}.ok();
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Writes the last two digits of a value that must not be negative: 7 becomes "07".
void Two(std::string& out, int v) {
    out += char('0' + v / 10 % 10);
    out += char('0' + v % 10);
}

// A reader over the text that fails for good on the first mismatch.
struct Reader {
    std::string_view s;
    size_t at = 0;
    bool ok = true;

    void literal(char c) {
        if (ok && at < s.size() && s[at] == c)
            ++at;
        else
            ok = false;
    }
    // Exactly `min` to `max` ASCII digits.
    int digits(size_t min, size_t max) {
        int v = 0;
        size_t n = 0;
        // Stops after max digits, so a longer number leaves a digit behind for the next literal to
        // reject.
        while (ok && n < max && at < s.size() && s[at] >= '0' && s[at] <= '9') {
            v = v * 10 + (s[at++] - '0');
            ++n;
        }
        if (n < min) ok = false;
        return v;
    }
    template <size_t N>
    int name(const std::array<std::string_view, N>& names) {
        // The names in both tables have three letters, so exactly three characters are compared.
        if (!ok || at + 3 > s.size()) {
            ok = false;
            return -1;
        }
        for (size_t i = 0; i < N; ++i)
            if (SameNoCase(s.substr(at, 3), names[i])) {
                at += 3;
                return int(i);
            }
        ok = false;
        return -1;
    }
};

// The clocks a test put in place, per context; none: the device's.
struct Clocks {
    std::function<LocalDateTime()> local;
    std::function<int64_t()> utc;
};

const Clocks* clocks() {
    engine::Context* c = engine::Context::currentOrNull();
    return c ? c->find<Clocks>() : nullptr;
}

const std::function<LocalDateTime()>* Override() {
    const Clocks* k = clocks();
    return k && k->local ? &k->local : nullptr;
}

const std::function<int64_t()>* UtcOverride() {
    const Clocks* k = clocks();
    return k && k->utc ? &k->utc : nullptr;
}
}  // namespace

int64_t ToSeconds(const LocalDateTime& t) {
    return DaysOf(t.year, t.month, t.day) * 86400 + int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 + t.second;
}

LocalDateTime FromSeconds(int64_t seconds) {
    using namespace std::chrono;
    int64_t days = FloorDiv(seconds, 86400);
    // Floor division keeps the rest within 0 to 86399: -1 second is day -1 with 86399 left,
    // 1969-12-31 23:59:59.
    int64_t rest = seconds - days * 86400;
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(rest / 3600),
            int(rest / 60 % 60), int(rest % 60)};
}

int DayOfWeek(const LocalDateTime& t) {
    // 1970-01-01 was a Thursday.
    int r = int((DaysOf(t.year, t.month, t.day) + 4) % 7);
    // The remainder can be negative for dates before 1970. 2019-03-05 gives 17964 % 7 = 2, a
    // Tuesday.
    return r < 0 ? r + 7 : r;
}

std::string FormatDateTime(const LocalDateTime& t) {
    std::string out;
    out.reserve(24);
    out += kDays[size_t(DayOfWeek(t))];
    out += ' ';
    Two(out, t.day);
    out += ' ';
    // The month indexes the table unchecked, so it must be 1 to 12.
    out += kMonths[size_t(t.month - 1)];
    out += ' ';
    // Hours 0 and 12 both show as 12: 0 is 12 AM, 12 is 12 PM, and 15 is 3 PM.
    int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    if (h12 >= 10) out += char('0' + h12 / 10);
    out += char('0' + h12 % 10);
    out += ':';
    Two(out, t.minute);
    out += t.hour < 12 ? " AM " : " PM ";
    int y = t.year;
    for (int div = 1000; div >= 1; div /= 10) out += char('0' + y / div % 10);
    return out;
}

std::optional<LocalDateTime> ParseDateTime(std::string_view text) {
    Reader r{text};
    int dow = r.name(kDays);
    r.literal(' ');
    int day = r.digits(2, 2);
    r.literal(' ');
    int month = r.name(kMonths) + 1;
    r.literal(' ');
    int hour = r.digits(1, 2);
    r.literal(':');
    int minute = r.digits(2, 2);
    r.literal(' ');
    // A failed reader or a short text leaves this empty, which matches neither half and so fails
    // the reader.
    std::string_view ampm = r.ok && r.at + 2 <= text.size() ? text.substr(r.at, 2) : std::string_view{};
    bool am = SameNoCase(ampm, "AM"), pm = SameNoCase(ampm, "PM");
    if (!am && !pm) r.ok = false;
    // After a failure this may step past the end; the reader tests ok before it touches the text
    // again.
    r.at += 2;
    r.literal(' ');
    int year = r.digits(4, 4);
    if (!r.ok || r.at != text.size()) return std::nullopt;
    if (hour < 1 || hour > 12 || minute > 59 || year < 1 || !ValidDate(year, month, day)) return std::nullopt;
    // 12 % 12 is 0, so 12 AM becomes hour 0 and 12 PM hour 12; 3 PM becomes 15.
    LocalDateTime t{year, month, day, hour % 12 + (pm ? 12 : 0), minute, 0};
    if (DayOfWeek(t) != dow) return std::nullopt;
    return t;
}

int64_t WholeMinutes(const LocalDateTime& from, const LocalDateTime& to) {
    return (ToSeconds(to) - ToSeconds(from)) / 60;  // C++ division truncates toward zero
}

LocalDateTime LocalClock::Now() {
    if (auto* f = Override()) return (*f)();
    std::time_t secs = std::time(nullptr);
    std::tm local{};
    localtime_r(&secs, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

void LocalClock::Set(std::function<LocalDateTime()> clock) {
    engine::Context::current().get<Clocks>().local = std::move(clock);
}

int64_t UtcClock::Now() {
    if (auto* f = UtcOverride()) return (*f)();
    if (auto* f = Override()) return ToSeconds((*f)());
    return int64_t(std::time(nullptr));
}

void UtcClock::Set(std::function<int64_t()> clock) {
    engine::Context::current().get<Clocks>().utc = std::move(clock);
}

std::string FormatUtc(int64_t unixSeconds) {
    LocalDateTime t = FromSeconds(unixSeconds);
    std::string out;
    out.reserve(20);
    int y = t.year;
    for (int div = 1000; div >= 1; div /= 10) out += char('0' + y / div % 10);
    out += '-';
    Two(out, t.month);
    out += '-';
    Two(out, t.day);
    out += 'T';
    Two(out, t.hour);
    out += ':';
    Two(out, t.minute);
    out += ':';
    Two(out, t.second);
    out += 'Z';
    return out;
}

std::optional<int64_t> ParseUtc(std::string_view text) {
    Reader r{text};
    int year = r.digits(4, 4);
    r.literal('-');
    int month = r.digits(2, 2);
    r.literal('-');
    int day = r.digits(2, 2);
    r.literal('T');
    int hour = r.digits(2, 2);
    r.literal(':');
    int minute = r.digits(2, 2);
    r.literal(':');
    int second = r.digits(2, 2);
    r.literal('Z');
    if (!r.ok || r.at != text.size()) return std::nullopt;
    // A leap second, written as 60, is refused.
    if (year < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59 ||
        !ValidDate(year, month, day))
        return std::nullopt;
    return ToSeconds({year, month, day, hour, minute, second});
}

}  // namespace menus
