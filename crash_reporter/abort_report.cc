// abort_report_np: the crash report the platform writes when a process ends itself with a reason.
// The report goes to $HOME/Library/Logs/DiagnosticReports/<process>-<YYYY-MM-DD-HHMMSS>.ips with
// the reason under "Application Specific Information:". Written with system calls and stack buffers
// only, and nothing on the way allocates (no stdio, no time-zone set-up): the caller may be out of
// memory, have a broken heap, or be the allocator itself, in a process whose malloc goes through
// the zone list.
#include <darwin/stdlib.h>
#include <fcntl.h>
#include <limits.h>
#include <mach-o/dyld.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "crash_report_format.h"
#include "fixed_text.h"

namespace {

// Writes all of `text`; gives up quietly on failure, the abort comes next either way.
void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// Creates each missing folder of `path`.
void MakeFolders(char* path) {
  for (char* slash = std::strchr(path + 1, '/'); slash != nullptr;
       slash = std::strchr(slash + 1, '/')) {
    *slash = '\0';
    mkdir(path, 0755);
    *slash = '/';
  }
  mkdir(path, 0755);
}

// "YYYY-MM-DD" then `between`, then "HH" `time_separator` "MM" `time_separator` "SS".
void AppendStamp(crash_reporter::FixedText& out, const crash_reporter::UtcTime& when,
                 const char* between, const char* time_separator) {
  out.AppendUnsigned(static_cast<uintmax_t>(when.year < 0 ? 0 : when.year), 4);
  out.AppendChar('-');
  out.AppendUnsigned(static_cast<uintmax_t>(when.month), 2);
  out.AppendChar('-');
  out.AppendUnsigned(static_cast<uintmax_t>(when.day), 2);
  out.Append(between);
  out.AppendUnsigned(static_cast<uintmax_t>(when.hour), 2);
  out.Append(time_separator);
  out.AppendUnsigned(static_cast<uintmax_t>(when.minute), 2);
  out.Append(time_separator);
  out.AppendUnsigned(static_cast<uintmax_t>(when.second), 2);
}

// Opens a new report file for `process` at `when`, or returns -1.
int CreateReportFile(const char* process, const crash_reporter::UtcTime& when) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return -1;
  char folder_buffer[PATH_MAX];
  crash_reporter::FixedText folder(folder_buffer, sizeof(folder_buffer));
  folder.Append(home);
  folder.AppendChar('/');
  folder.Append(crash_reporter::kCrashReportSubfolder);
  if (folder.length() + 1 >= sizeof(folder_buffer)) return -1;
  MakeFolders(folder_buffer);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char path_buffer[PATH_MAX];
    crash_reporter::FixedText path(path_buffer, sizeof(path_buffer));
    path.Append(folder.text(), folder.length());
    path.AppendChar('/');
    path.Append(process);
    path.AppendChar('-');
    AppendStamp(path, when, "-", "");
    if (attempt > 0) {
      path.AppendChar('-');
      path.AppendUnsigned(static_cast<uintmax_t>(attempt));
    }
    path.Append(".ips");
    if (path.length() + 1 >= sizeof(path_buffer)) return -1;
    int fd = open(path.text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void WriteReport(const char* reason) {
  char executable[2 * PATH_MAX + 2] = "";
  uint32_t size = sizeof(executable);
  if (_NSGetExecutablePath(executable, &size) != 0) executable[0] = '\0';
  const char* slash = std::strrchr(executable, '/');
  const char* process = slash != nullptr ? slash + 1 : "unknown";
  if (process[0] == '\0') process = "unknown";

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const crash_reporter::UtcTime when = crash_reporter::UtcFromUnixSeconds(now.tv_sec);
  int fd = CreateReportFile(process, when);
  if (fd < 0) return;

  char header_buffer[2 * PATH_MAX + 512];
  crash_reporter::FixedText header(header_buffer, sizeof(header_buffer));
  header.Append(crash_reporter::kCrashReportProcessField);
  header.Append(process);
  header.Append(" [");
  header.AppendSigned(getpid());
  header.Append("]\n");
  header.Append(crash_reporter::kCrashReportPathField);
  header.Append(executable);
  header.AppendChar('\n');
  header.Append(crash_reporter::kCrashReportDateField);
  AppendStamp(header, when, " ", ":");
  header.Append(" +0000\n");
  header.Append(crash_reporter::kCrashReportExceptionField);
  header.Append("EXC_CRASH (SIGABRT)\n\n");
  header.Append(crash_reporter::kCrashReportReasonHeading);
  WriteAll(fd, header.text(), header.length());
  WriteAll(fd, reason, std::strlen(reason));
  WriteAll(fd, "\n", 1);
  close(fd);
}

}  // namespace

extern "C" void abort_report_np(const char* format, ...) {
  // Longer than any message the system gives; a longer reason is cut.
  char reason[8192];
  crash_reporter::FixedText text(reason, sizeof(reason));
  va_list arguments;
  va_start(arguments, format);
  if (format != nullptr) text.AppendFormatted(format, arguments);
  va_end(arguments);
  const int saved_errno = errno;
  WriteReport(reason);
  errno = saved_errno;
  std::abort();
}
