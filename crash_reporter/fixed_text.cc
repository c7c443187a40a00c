/*
 * A bounded text builder, a printf-style formatter and a UTC date conversion, all working in
 * caller-given or stack buffers. FixedText keeps its buffer NUL-terminated at every step and
 * silently cuts whatever does not fit. AppendFormatted reads each conversion into a Conversion,
 * fetches the argument at the width its length modifier names, and hands it to AppendInteger,
 * AppendFloating or AppendPadded. Every path ends in Append, so the capacity limit holds
 * everywhere. UtcFromUnixSeconds turns seconds into a civil date by arithmetic alone.
 */
#include "fixed_text.h"

#include <climits>
#include <cstring>

namespace crash_reporter {
namespace {

// What one conversion (such as "%-08.3s") asks for: its flags, width, precision and type.
struct Conversion {
  // These five flags stand for '-', '0', '+', ' ' and '#', each in any order and repeat.
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  // The width comes from the digits or from a '*' argument, and 0 means no padding.
  int width = 0;
  int precision = -1;  // -1: none given
  // Which type the argument is read as by va_arg.
  enum class Length {
    kNone,
    kChar,
    kShort,
    kLong,
    kLongLong,
    kMax,
    kSize,
    kPointerDifference,
    kLongDouble
  } length = Length::kNone;
};

// Room for the longest number this writes: 64 binary digits would need 64, octal needs 22.
constexpr int kNumberRoom = 96;
// The largest precision honoured for numbers and floating values; more would not fit the room.
constexpr int kMaxPrecision = 64;

// Writes `value` in `base` backwards from `end`, returning where the digits start.
char* DigitsBackwards(uintmax_t value, unsigned base, bool upper, char* end) {
  // A value of 0 writes no digits at all, so each caller that needs a "0" adds it itself.
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* at = end;
  while (value != 0) {
    *--at = digits[value % base];
    value /= base;
  }
  return at;
}

// Char and short arguments arrive promoted to unsigned int, so they are read as such and then
// narrowed: "%hhu" with 300 gives 44.
uintmax_t UnsignedArgument(const Conversion& c, va_list& arguments) {
  using L = Conversion::Length;
  switch (c.length) {
    case L::kChar:
      return static_cast<unsigned char>(va_arg(arguments, unsigned));
    case L::kShort:
      return static_cast<unsigned short>(va_arg(arguments, unsigned));
    case L::kLong:
      return va_arg(arguments, unsigned long);
    case L::kLongLong:
      return va_arg(arguments, unsigned long long);
    case L::kMax:
      return va_arg(arguments, uintmax_t);
    case L::kSize:
      return va_arg(arguments, size_t);
    case L::kPointerDifference:
      return static_cast<uintmax_t>(va_arg(arguments, ptrdiff_t));
    default:
      return va_arg(arguments, unsigned);
  }
}

// The same narrowing for signed values: "%hhd" with 200 gives -56.
intmax_t SignedArgument(const Conversion& c, va_list& arguments) {
  using L = Conversion::Length;
  switch (c.length) {
    case L::kChar:
      return static_cast<signed char>(va_arg(arguments, int));
    case L::kShort:
      return static_cast<short>(va_arg(arguments, int));
    case L::kLong:
      return va_arg(arguments, long);
    case L::kLongLong:
      return va_arg(arguments, long long);
    case L::kMax:
      return va_arg(arguments, intmax_t);
    case L::kSize:
      return static_cast<intmax_t>(va_arg(arguments, size_t));
    case L::kPointerDifference:
      return va_arg(arguments, ptrdiff_t);
    default:
      return va_arg(arguments, int);
  }
}

// Appends `prefix` and `body` padded to the conversion's width: spaces on the left (or the right
// with "-"), or zeros between prefix and body when `zero_pad` holds.
void AppendPadded(FixedText& out, const Conversion& c, const char* prefix, const char* body,
                  size_t body_length, bool zero_pad) {
  const size_t prefix_length = std::strlen(prefix);
  const size_t used = prefix_length + body_length;
  // The fill is whatever the width leaves over. For example, width 8 with prefix "-" and body "42"
  // leaves 5, giving "     -42", or "-0000042" when zero padding.
  const size_t fill =
      c.width > 0 && static_cast<size_t>(c.width) > used ? static_cast<size_t>(c.width) - used : 0;
  if (!c.left && !zero_pad) {
    for (size_t i = 0; i < fill; ++i) out.AppendChar(' ');
  }
  out.Append(prefix, prefix_length);
  if (!c.left && zero_pad) {
    for (size_t i = 0; i < fill; ++i) out.AppendChar('0');
  }
  out.Append(body, body_length);
  if (c.left) {
    for (size_t i = 0; i < fill; ++i) out.AppendChar(' ');
  }
}

// A minus sign wins over "+", which wins over " ".
const char* SignPrefix(const Conversion& c, bool negative) {
  if (negative) return "-";
  if (c.plus) return "+";
  if (c.space) return " ";
  return "";
}

void AppendInteger(FixedText& out, const Conversion& c, uintmax_t magnitude, bool negative,
                   unsigned base, bool upper, const char* prefix) {
  // The digits are built backwards from the end of `room`, so `start` ends up as the first
  // character.
  char room[kNumberRoom];
  char* end = room + sizeof(room);
  char* start = DigitsBackwards(magnitude, base, upper, end);
  // The cap keeps up to 64 zeros of precision, plus an octal leading zero, inside the 96-byte
  // room.
  const int precision = c.precision > kMaxPrecision ? kMaxPrecision : c.precision;
  // With no precision at least one digit is written, so 0 prints "0". With an explicit precision
  // of 0, a value of 0 prints no digits.
  const int min_digits = precision < 0 ? 1 : precision;
  while (end - start < min_digits) *--start = '0';
  // "#o" makes the first digit a zero.
  if (base == 8 && c.alternate && (start == end || *start != '0')) *--start = '0';
  // Only decimal numbers take a sign. Other bases use the given prefix, such as "0x".
  const char* sign = base == 10 ? SignPrefix(c, negative) : prefix;
  // As in C, a given precision turns off zero padding, so "%05.2d" pads with spaces.
  AppendPadded(out, c, sign, start, static_cast<size_t>(end - start), c.zero && c.precision < 0);
}

void AppendFloating(FixedText& out, const Conversion& c, double value, bool upper) {
  // A negative zero is caught by its reciprocal being negative infinity, so -0.0 keeps its sign.
  const bool negative = value < 0 || (value == 0 && 1 / value < 0);
  const char* sign = SignPrefix(c, negative);
  // NaN is the only value unequal to itself.
  if (value != value) {
    AppendPadded(out, c, sign, upper ? "NAN" : "nan", 3, false);
    return;
  }
  double magnitude = negative ? -value : value;
  // Infinity, and any magnitude above 1.7e308, prints as "inf".
  if (magnitude > 1.7e308) {
    AppendPadded(out, c, sign, upper ? "INF" : "inf", 3, false);
    return;
  }
  // The default precision is 6. The cap of 17 keeps 10^precision within uintmax_t.
  int precision = c.precision < 0 ? 6 : c.precision;
  if (precision > 17) precision = 17;
  // Huge values: the leading digits, then zeros for the rest of the integer part.
  int trailing_zeros = 0;
  // The value is scaled down until its whole part fits in uintmax_t, counting the zeros to write
  // back. For 1e20 this takes two steps, leaving 1e18 and 2 zeros.
  while (magnitude >= 1e19) {
    magnitude /= 10;
    ++trailing_zeros;
  }
  uintmax_t whole = static_cast<uintmax_t>(magnitude);
  uintmax_t scale = 1;
  for (int i = 0; i < precision; ++i) scale *= 10;
  // Worked case: 2.345 at precision 2 gives whole 2 and a fraction near 34.5. That is 34 digits,
  // with the remainder going to the rounding below.
  const double fraction = (magnitude - static_cast<double>(whole)) * static_cast<double>(scale);
  // Rounded to nearest, an exact half to even, as the C library does.
  uintmax_t fraction_digits = static_cast<uintmax_t>(fraction);
  const double beyond = fraction - static_cast<double>(fraction_digits);
  // With precision 0 the parity of the whole part decides a tie: 2.5 stays "2" and 3.5 becomes
  // "4".
  const uintmax_t last_kept = precision > 0 ? fraction_digits : whole;
  if (beyond > 0.5 || (beyond == 0.5 && last_kept % 2 == 1)) ++fraction_digits;
  // Rounding can carry into the whole part: 0.999 at precision 2 becomes 100, which reaches the
  // scale, so the output is "1.00".
  if (fraction_digits >= scale) {
    fraction_digits -= scale;
    ++whole;
  }
  // The extra 360 bytes hold the trailing zeros of huge values, about 290 near 1.7e308.
  char room[kNumberRoom + 360];
  char* end = room + sizeof(room);
  char* start = end;
  if (precision > 0) {
    start = DigitsBackwards(fraction_digits, 10, false, end);
    while (end - start < precision) *--start = '0';
  }
  // The point appears only when digits follow it or when '#' asks for it.
  if (precision > 0 || c.alternate) *--start = '.';
  for (int i = 0; i < trailing_zeros; ++i) *--start = '0';
  char* whole_end = start;
  start = DigitsBackwards(whole, 10, false, start);
  // A whole part of 0 writes no digits, so a single "0" is put in its place.
  if (start == whole_end) *--start = '0';
  AppendPadded(out, c, sign, start, static_cast<size_t>(end - start), c.zero);
}

}  // namespace

// The constructor writes the terminator at once, so the buffer reads as empty text. `capacity` has
// to count that byte.
FixedText::FixedText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
  buffer_[0] = '\0';
}

void FixedText::Append(const char* text, size_t length) {
  // One byte is always kept for the NUL. A longer `length` is cut to the room that is left, with
  // no error.
  const size_t room = capacity_ - 1 - length_;
  if (length > room) length = room;
  std::memcpy(buffer_ + length_, text, length);
  length_ += length;
  buffer_[length_] = '\0';
}

// Here `text` has to be NUL-terminated, since its length comes from strlen.
void FixedText::Append(const char* text) { Append(text, std::strlen(text)); }

void FixedText::AppendChar(char c) { Append(&c, 1); }

// The minimum digit count works as a precision, so 7 with 2 digits gives "07".
void FixedText::AppendUnsigned(uintmax_t value, int min_digits) {
  Conversion c;
  c.precision = min_digits;
  AppendInteger(*this, c, value, false, 10, false, "");
}

void FixedText::AppendSigned(intmax_t value) {
  const bool negative = value < 0;
  const uintmax_t magnitude =
      negative ? uintmax_t{0} - static_cast<uintmax_t>(value) : static_cast<uintmax_t>(value);
  AppendInteger(*this, Conversion(), magnitude, negative, 10, false, "");
}

void FixedText::AppendFormatted(const char* format, va_list arguments_given) {
  va_list arguments;
  // The copy is what the helpers take from by reference, so the caller's list is left as it was.
  va_copy(arguments, arguments_given);
  const char* at = format;
  while (*at != '\0') {
    // A run of plain text is appended in one step.
    if (*at != '%') {
      const char* start = at;
      while (*at != '\0' && *at != '%') ++at;
      Append(start, static_cast<size_t>(at - start));
      continue;
    }
    ++at;
    Conversion c;
    for (;; ++at) {
      if (*at == '-') {
        c.left = true;
      } else if (*at == '0') {
        c.zero = true;
      } else if (*at == '+') {
        c.plus = true;
      } else if (*at == ' ') {
        c.space = true;
      } else if (*at == '#') {
        c.alternate = true;
      } else {
        break;
      }
    }
    // A negative '*' width means left-justified. INT_MIN becomes 0, since negating it would
    // overflow.
    if (*at == '*') {
      c.width = va_arg(arguments, int);
      if (c.width < 0) {
        c.left = true;
        c.width = c.width == INT_MIN ? 0 : -c.width;
      }
      ++at;
    } else {
      while (*at >= '0' && *at <= '9') {
        // Once the width reaches 100000, further digits are ignored, which keeps the int from
        // overflowing.
        if (c.width < 100000) c.width = c.width * 10 + (*at - '0');
        ++at;
      }
    }
    // A lone '.' means precision 0. A negative '*' precision counts as none given.
    if (*at == '.') {
      ++at;
      c.precision = 0;
      if (*at == '*') {
        c.precision = va_arg(arguments, int);
        if (c.precision < 0) c.precision = -1;
        ++at;
      } else {
        while (*at >= '0' && *at <= '9') {
          if (c.precision < 100000) c.precision = c.precision * 10 + (*at - '0');
          ++at;
        }
      }
    }
    using L = Conversion::Length;
    // 'q' is taken as "ll". An unknown letter leaves the length as none.
    switch (*at) {
      case 'h':
        c.length = at[1] == 'h' ? L::kChar : L::kShort;
        at += at[1] == 'h' ? 2 : 1;
        break;
      case 'l':
        c.length = at[1] == 'l' ? L::kLongLong : L::kLong;
        at += at[1] == 'l' ? 2 : 1;
        break;
      case 'q':
        c.length = L::kLongLong;
        ++at;
        break;
      case 'j':
        c.length = L::kMax;
        ++at;
        break;
      case 'z':
        c.length = L::kSize;
        ++at;
        break;
      case 't':
        c.length = L::kPointerDifference;
        ++at;
        break;
      case 'L':
        c.length = L::kLongDouble;
        ++at;
        break;
      default:
        break;
    }
    const char conversion = *at;
    // A format that ends right after '%' or its modifiers stops there.
    if (conversion == '\0') break;
    ++at;
    switch (conversion) {
      case '%':
        AppendChar('%');
        break;
      case 'd':
      case 'i': {
        const intmax_t value = SignedArgument(c, arguments);
        const bool negative = value < 0;
        const uintmax_t magnitude =
            negative ? uintmax_t{0} - static_cast<uintmax_t>(value) : static_cast<uintmax_t>(value);
        AppendInteger(*this, c, magnitude, negative, 10, false, "");
        break;
      }
      case 'u':
        AppendInteger(*this, c, UnsignedArgument(c, arguments), false, 10, false, "");
        break;
      case 'o':
        AppendInteger(*this, c, UnsignedArgument(c, arguments), false, 8, false, "");
        break;
      case 'x':
      case 'X': {
        const uintmax_t value = UnsignedArgument(c, arguments);
        const char* prefix = c.alternate && value != 0 ? (conversion == 'x' ? "0x" : "0X") : "";
        AppendInteger(*this, c, value, false, 16, conversion == 'X', prefix);
        break;
      }
      case 'p': {
        const void* pointer = va_arg(arguments, void*);
        if (pointer == nullptr) {
          AppendPadded(*this, c, "", "(nil)", 5, false);
        } else {
          Conversion hex = c;
          hex.precision = -1;
          AppendInteger(*this, hex, reinterpret_cast<uintptr_t>(pointer), false, 16, false, "0x");
        }
        break;
      }
      case 'c': {
        // "%lc" and "%ls" end the formatting at this point, keeping what was already written.
        if (c.length == L::kLong) return va_end(arguments);
        const char character = static_cast<char>(va_arg(arguments, int));
        AppendPadded(*this, c, "", &character, 1, false);
        break;
      }
      case 's': {
        if (c.length == L::kLong) return va_end(arguments);
        const char* text = va_arg(arguments, const char*);
        // A null string prints "(null)" only when the precision leaves room for its six
        // characters, and prints nothing otherwise.
        if (text == nullptr) text = c.precision < 0 || c.precision >= 6 ? "(null)" : "";
        size_t length = 0;
        // At most `precision` bytes are read, so with a precision the text need not be terminated
        // within reach.
        while (text[length] != '\0' &&
               (c.precision < 0 || length < static_cast<size_t>(c.precision)))
          ++length;
        AppendPadded(*this, c, "", text, length, false);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        // A long double is narrowed to double before formatting.
        const double value = c.length == L::kLongDouble
                                 ? static_cast<double>(va_arg(arguments, long double))
                                 : va_arg(arguments, double);
        // Upper-case conversion letters give "NAN" and "INF".
        AppendFloating(*this, c, value, conversion >= 'A' && conversion <= 'Z');
        break;
      }
      // The pointer is taken off the list and nothing is stored through it.
      case 'n':
        (void)va_arg(arguments, void*);
        break;
      // An unknown conversion ends the formatting, keeping what was already written.
      default:
        return va_end(arguments);
    }
  }
  va_end(arguments);
}

UtcTime UtcFromUnixSeconds(int64_t seconds) {
  constexpr int64_t kSecondsPerDay = 86400;
  // Days and seconds of the day are floored, so negative seconds fall before the epoch: -1 gives
  // day -1 at 23:59:59.
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  UtcTime time;
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest % 3600 / 60);
  time.second = static_cast<int>(rest % 60);
  // Days to a civil date, counting in 400-year eras from 0000-03-01 so that the leap day ends a
  // year.
  const int64_t shifted = days + 719468;
  // 146097 is the day count of 400 Gregorian years. Floor division puts negative days into earlier
  // eras. Worked case: seconds 0 gives era 4, day_of_era 135080, year_of_era 369 and day_of_year
  // 306, which comes out as 1970-01-01.
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const int64_t day_of_era = shifted - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March: 0 is March and 10 is January. So January and February fall into the
  // next calendar year, which is why the year gets 1 added when the month is at most 2.
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  time.day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  time.month =
      static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  time.year = year_of_era + era * 400 + (time.month <= 2 ? 1 : 0);
  return time;
}

}  // namespace crash_reporter
