// The test-facing reader of crash reports (crash_reporter/crash_reports.h).
#include "crash_reporter/crash_reports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "crash_report_format.h"

namespace crash_reporter {

// The folder is the report subfolder joined under the given home.
std::string CrashReportFolder(const std::string& home) {
  return home + "/" + kCrashReportSubfolder;
}

// Each regular file in the folder becomes one report, even when its fields cannot be found. A
// missing folder sets `error` instead of throwing, so the loop runs zero times and the result is
// empty.
std::vector<CrashReport> ReadCrashReports(const std::string& home) {
  std::vector<CrashReport> reports;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(CrashReportFolder(home), error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    CrashReport report;
    report.file_name = entry.path().filename().string();
    if (text.starts_with(kCrashReportProcessField)) {
      // The name runs from just after the field label, whose terminating NUL sizeof counts, up to
      // the " [" that opens the pid.
      size_t start = sizeof(kCrashReportProcessField) - 1;
      size_t end = text.find(" [", start);
      if (end != std::string::npos) report.process = text.substr(start, end - start);
    }
    if (size_t heading = text.find(kCrashReportReasonHeading); heading != std::string::npos) {
      // The reason is everything after the heading, minus the single newline the writer adds.
      report.reason = text.substr(heading + sizeof(kCrashReportReasonHeading) - 1);
      if (report.reason.ends_with('\n')) report.reason.pop_back();
    }
    reports.push_back(std::move(report));
  }
  // Sorting by file name makes the order independent of directory iteration.
  std::sort(reports.begin(), reports.end(),
            [](const CrashReport& a, const CrashReport& b) { return a.file_name < b.file_name; });
  return reports;
}

}  // namespace crash_reporter
