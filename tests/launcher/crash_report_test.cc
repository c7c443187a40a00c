// abort_report_np: the abort, and the crash report with its name and reason.
#include <darwin/stdlib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

#include "crash_reporter/crash_reports.h"
#include "crash_reporter/fixed_text.h"
#include "launcher_test_support.h"

namespace ondrel::testing {
namespace {

// Each EXPECT_EXIT runs the abort in a child process that must die of SIGABRT and print nothing on
// standard error. The reports are then read back from the scoped home's path.
TEST(CrashReportTest, AbortWritesOneReportPerAbortWithItsReason) {
  ScopedHome home;
  EXPECT_EXIT(abort_report_np("first %d", 1), ::testing::KilledBySignal(SIGABRT),
              ::testing::IsEmpty());
  EXPECT_EXIT(abort_report_np("second\nline"), ::testing::KilledBySignal(SIGABRT),
              ::testing::IsEmpty());

  std::vector<crash_reporter::CrashReport> reports = crash_reporter::ReadCrashReports(home.path());
  ASSERT_EQ(reports.size(), 2u);
  // The file name is the process name followed by a date and a six-digit time. The optional
  // numeric suffix lets two reports written within the same second both match.
  const std::regex name("launcher_platform_tests-\\d{4}-\\d\\d-\\d\\d-\\d{6}(-\\d+)?\\.ips");
  std::vector<std::string> reasons;
  for (const crash_reporter::CrashReport& report : reports) {
    EXPECT_TRUE(std::regex_match(report.file_name, name)) << report.file_name;
    EXPECT_EQ(report.process, "launcher_platform_tests");
    reasons.push_back(report.reason);
  }
  // The order in which ReadCrashReports returns the two reports is not relied on, only the two
  // reasons; the second keeps its embedded newline.
  EXPECT_THAT(reasons, ::testing::UnorderedElementsAre("first 1", "second\nline"));
}

// The reporter's own formatting, which allocates nothing, against the C library's printf.
std::string Formatted(size_t capacity, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The buffer is prefilled with 0xff bytes, so a result that is not terminated within `capacity`
// would show as a length mismatch between length() and the position of the first NUL.
std::string Formatted(size_t capacity, const char* format, ...) {
  std::string buffer(capacity, '\xff');
  crash_reporter::FixedText text(buffer.data(), capacity);
  va_list arguments;
  va_start(arguments, format);
  text.AppendFormatted(format, arguments);
  va_end(arguments);
  EXPECT_EQ(text.length(), std::char_traits<char>::length(text.text()));
  return text.text();
}

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
  // 512 bytes, the same capacity the macro gives Formatted, so every case here fits in both
  // without truncation.
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  va_end(arguments);
  return buffer;
}

// The same format and arguments go to both formatters, so each line below passes only if the
// reporter's output is byte for byte what vsnprintf produces.
#define EXPECT_FORMATS_AS_PRINTF(...) EXPECT_EQ(Formatted(512, __VA_ARGS__), Printed(__VA_ARGS__))

TEST(CrashReportTextTest, FormatsLikePrintf) {
  EXPECT_FORMATS_AS_PRINTF("plain text, 100%% sure");
  EXPECT_FORMATS_AS_PRINTF("%d %i %d %ld %lld", 0, -42, INT_MIN, LONG_MIN, LLONG_MAX);
  EXPECT_FORMATS_AS_PRINTF("%u %zu %lu %hu %hhu %ju", 4000000000u, size_t{86}, ULONG_MAX,
                           static_cast<unsigned short>(65535), static_cast<unsigned char>(255),
                           UINTMAX_MAX);
  // Width, left alignment, zero padding, sign flags and precision on integers. For example, "%.0d"
  // with 0 prints nothing and "%8.3d" with -5 prints "    -005".
  EXPECT_FORMATS_AS_PRINTF("[%5d|%-5d|%05d|%+d|% d|%.3d|%8.3d|%.0d]", 42, 42, -42, 7, 7, 5, -5, 0);
  EXPECT_FORMATS_AS_PRINTF("%x %X %#x %#X %o %#o %#x %08x", 0xbeefu, 0xbeefu, 255u, 255u, 8u, 8u,
                           0u, 0xabcu);
  EXPECT_FORMATS_AS_PRINTF("[%s|%10s|%-10s|%.3s|%*s|%-*s|%.*s]", "path", "path", "path", "path", 6,
                           "ab", 6, "ab", 2, "abc");
  EXPECT_FORMATS_AS_PRINTF("%c%c%3c%-3c|", 'o', 'k', 'x', 'y');
  int local = 0;
  EXPECT_FORMATS_AS_PRINTF("%p %p", static_cast<void*>(&local), static_cast<void*>(nullptr));
  // Includes rounding at the precision ("%.2f" of -2.005, "%.0f" of 2.5) and the sign of negative
  // zero, which printf writes as "-0.000000".
  EXPECT_FORMATS_AS_PRINTF("%f %.2f %.0f %8.3f %-8.1f| %f %f", 3.14159, -2.005, 2.5, 1.0, 0.25, 1e6,
                           -0.0);
}

// A capacity of n keeps at most n-1 characters plus the terminator. For example, 8 keeps "abc and"
// of "abc and more", 1 keeps only the terminator, and 4 keeps "000" of "00000001".
TEST(CrashReportTextTest, CutsWhatDoesNotFitAndStaysTerminated) {
  EXPECT_EQ(Formatted(8, "%s and more", "abc"), "abc and");
  EXPECT_EQ(Formatted(1, "%d", 12345), "");
  EXPECT_EQ(Formatted(4, "%08d", 1), "000");
}

TEST(CrashReportTextTest, UtcByArithmeticMatchesTheCLibrary) {
  // Epoch, leap days, the ends of centuries and of 2038's 32-bit range, and times before 1970.
  const int64_t moments[] = {
      0,          -1,           951782400,   951868799,    978307199,  1709164800, 2147483647,
      4102444800, 253402300799, -2208988800, -62135596800, 1234567890, 86399};
  // SCOPED_TRACE names the failing moment. gmtime_r counts years from 1900 and months from 0,
  // hence the offsets in the comparisons.
  for (int64_t moment : moments) {
    SCOPED_TRACE(moment);
    const time_t seconds = static_cast<time_t>(moment);
    std::tm expected{};
    ASSERT_NE(gmtime_r(&seconds, &expected), nullptr);
    const crash_reporter::UtcTime when = crash_reporter::UtcFromUnixSeconds(moment);
    EXPECT_EQ(when.year, expected.tm_year + 1900);
    EXPECT_EQ(when.month, expected.tm_mon + 1);
    EXPECT_EQ(when.day, expected.tm_mday);
    EXPECT_EQ(when.hour, expected.tm_hour);
    EXPECT_EQ(when.minute, expected.tm_min);
    EXPECT_EQ(when.second, expected.tm_sec);
  }
}

}  // namespace
}  // namespace ondrel::testing
