// A first AppMain that memory fails at any point leaves the registry as it was before the failing
// registration, and a later AppMain registers whatever is missing: every service answers after it.
//
// Each point is tried in a process of its own, forked from this one before anything here has called
// AppMain, so that every try is a first AppMain (the services and their request slots are made by
// it). This binary holds this test alone for that reason. The schemas' descriptors are built before
// it: protobuf's generated pool keeps its lock when an allocation fails while it builds a file, so
// those points are the protobuf library's, not the library's.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ondrel/kezmora_client.h"
#include "support/answer_log.h"
#include "support/failing_allocations.h"

namespace kz::testing {
namespace {

// Runs `work` in a child process and returns the text it gave, or how the child ended when it did
// not end normally.
std::string RunInChild(const std::function<std::string()>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "cannot make a pipe";
  const pid_t child = fork();
  if (child < 0) return "cannot fork";
  if (child == 0) {
    close(pipe_ends[0]);
    const std::string text = work();
    size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = write(pipe_ends[1], text.data() + written, text.size() - written);
      if (n <= 0) _exit(2);
      written += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, buffer + n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status))
    return "the process ended with signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the process failed: " + text;
  return text;
}

constexpr const char* kServices[] = {"AutomationService", "FrontmostAppService",
                                     "RecordingOverlayService", "SpeechRecognitionService"};

// The descriptors of the library's services, from the generated pool, built on first use.
const google::protobuf::ServiceDescriptor* ServiceNamed(const char* name) {
  return google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(name);
}

// Calls every method of the library's four services once, with an empty request (which each
// answers before invoke returns, the speech service by refusing or with nothing to do); returns
// what is wrong (a method answered other than once, or the call did not reach its service), or
// nothing.
std::string EveryServiceAnswers() {
  std::string wrong;
  uint64_t id = 0;
  for (const char* name : kServices) {
    const google::protobuf::ServiceDescriptor* service = ServiceNamed(name);
    if (service == nullptr) return std::string("no descriptor for ") + name;
    for (int i = 0; i < service->method_count(); ++i) {
      const std::string& method = service->method(i)->name();
      ::invoke(++id, name, method.c_str(), nullptr, 0, &AnswerLog::Reply, &AnswerLog::Reject);
      const std::vector<Answer> answers = AnswerLog::ForId(id);
      const std::string call = std::string(name) + "." + method;
      if (answers.size() != 1) {
        wrong += call + " answered " + std::to_string(answers.size()) + " times; ";
      } else if (!answers[0].replied && (answers[0].payload == "Service not found." ||
                                         answers[0].payload == "Method not found.")) {
        wrong += call + ": " + answers[0].payload + "; ";
      }
    }
  }
  return wrong;
}

TEST(AppMainFailureTest, AFirstAppMainFailingAtAnyAllocationIsCompletedByTheNext) {
  if (!AllocationsAreReplaced()) GTEST_SKIP() << "operator new cannot be replaced here";
  const std::string counted = RunInChild([] {
    for (const char* name : kServices) ServiceNamed(name);
    const size_t before = AllocationCount();
    ::AppMain();
    return std::to_string(AllocationCount() - before);
  });
  const size_t points = std::stoul(counted);
  ASSERT_GT(points, 0u);

  for (size_t point = 0; point < points; ++point) {
    const std::string wrong = RunInChild([point] {
      for (const char* name : kServices) ServiceNamed(name);
      {
        FailAllocationNumber failing(point);
        ::AppMain();
      }
      ::AppMain();
      return EveryServiceAnswers();
    });
    EXPECT_EQ(wrong, "") << "with allocation " << point << " of " << points << " failing";
  }
}

}  // namespace
}  // namespace kz::testing
