// Text built in a fixed buffer with nothing but arithmetic: no call that could allocate, take a
// lock or read the locale, so the crash reporter can use it when the heap is broken or when the
// allocator itself is what failed.
//
// Threads: an object belongs to the thread that made it.
#ifndef CRASH_REPORTER_FIXED_TEXT_H_
#define CRASH_REPORTER_FIXED_TEXT_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace crash_reporter {

// A NUL-terminated text in `buffer`; what does not fit is cut off, the text staying terminated.
class FixedText {
 public:
  // `capacity` counts the terminating NUL and is at least 1.
  FixedText(char* buffer, size_t capacity);

  void Append(const char* text);
  void Append(const char* text, size_t length);
  void AppendChar(char c);
  // `value` in decimal, at least `min_digits` digits (zero-padded).
  void AppendUnsigned(uintmax_t value, int min_digits = 1);
  void AppendSigned(intmax_t value);

  // Appends `format` with its arguments as printf would, for the conversions d i u o x X c s p %
  // with flags "-0+ #", widths, precisions ("*" too) and the length modifiers hh h l ll j z t.
  // Floating conversions (f F e E g G a A) are written in fixed notation with their precision
  // (six digits when none is given); %n stores nothing. A conversion this does not know ends the
  // formatting there.
  void AppendFormatted(const char* format, va_list arguments);

  const char* text() const { return buffer_; }
  size_t length() const { return length_; }

 private:
  char* buffer_;
  size_t capacity_;
  size_t length_ = 0;
};

// A moment in UTC broken into its calendar fields.
struct UtcTime {
  int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The UTC calendar time of `seconds` since 1970-01-01 00:00:00 UTC (proleptic Gregorian calendar,
// no leap seconds), by arithmetic alone: no time-zone data is read.
UtcTime UtcFromUnixSeconds(int64_t seconds);

}  // namespace crash_reporter

#endif  // CRASH_REPORTER_FIXED_TEXT_H_
