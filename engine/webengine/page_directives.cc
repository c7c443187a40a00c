#include "webengine/page_directives.h"

#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "directives.h"
#include "main_thread.h"
#include "session.h"

namespace engine {
namespace {

constexpr auto kPageScriptLimit = std::chrono::seconds(60);
constexpr char kResultMarker[] = "ondrel-page-script ";

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first));
}

// The result of one page script, given by the page's console.
struct PageScriptOutcome {
  std::mutex mutex;
  std::condition_variable given;
  bool done = false;       // Guarded by mutex.
  bool succeeded = false;  // Guarded by mutex.
  std::string text;        // Guarded by mutex.
};

class PageDirectives {
 public:
  PageDirectives(QWidget* window, GuardedPage* page, OndrelHost* host, std::string output_dir)
      : window_(window), page_(page), host_(host), output_dir_(std::move(output_dir)) {}

  bool RunPageScript(Session& session, std::string_view arguments, std::string* error) {
    const std::string path = Trimmed(arguments);
    std::ifstream file(path);
    if (path.empty() || !file) {
      *error = "cannot read page script '" + path + "'";
      return false;
    }
    std::stringstream code;
    code << file.rdbuf();
    std::string result;
    if (!RunInPage(code.str(), &result)) {
      *error = "page script " + path + " " + result;
      return false;
    }
    session.out() << "page: " << result << "\n";
    return true;
  }

  // Runs `code` in the page as the body of an async function; true with what it returns as JSON in
  // `result`, or false with why not.
  bool RunInPage(const std::string& code, std::string* result) {
    const std::string tag = kResultMarker + std::to_string(++scripts_run_) + " ";
    const QString wrapped = QString::fromStdString(
        "(async () => {\n" + code + "\n})().then(\n" + "  (result) => console.info('" + tag +
        "ok ' + JSON.stringify(result === undefined ? null : result)),\n" +
        "  (error) => console.info('" + tag +
        "failed ' + String((error && error.stack) || error)));");

    auto outcome = std::make_shared<PageScriptOutcome>();
    QMetaObject::Connection listening;
    RunOnMainThreadAndWait([&] {
      listening = QObject::connect(
          page_, &GuardedPage::consoleMessage, page_, [outcome, tag](const QString& message) {
            const std::string text = message.toStdString();
            if (text.rfind(tag, 0) != 0) return;
            std::lock_guard lock(outcome->mutex);
            if (outcome->done) return;
            outcome->done = true;
            outcome->succeeded = text.compare(tag.size(), 3, "ok ") == 0;
            outcome->text = text.substr(tag.size() + (outcome->succeeded ? 3 : 7));
            outcome->given.notify_all();
          });
      page_->runJavaScript(wrapped);
    });
    std::unique_lock lock(outcome->mutex);
    const bool done =
        outcome->given.wait_for(lock, kPageScriptLimit, [&] { return outcome->done; });
    lock.unlock();
    RunOnMainThreadAndWait([&] { QObject::disconnect(listening); });
    if (!done) {
      *result = "gave no result within 60 seconds";
      return false;
    }
    *result = outcome->succeeded ? outcome->text : "failed: " + outcome->text;
    return outcome->succeeded;
  }

  bool Screenshot(Session& session, std::string_view arguments, std::string* error) {
    std::string path = Trimmed(arguments);
    if (path.empty()) {
      *error = "window-screenshot needs a file name";
      return false;
    }
    if (path[0] != '/' && !output_dir_.empty()) path = output_dir_ + "/" + path;
    // The page's frames up to now reach the window before the picture is taken.
    std::string painted;
    if (!RunInPage("await new Promise((done) => requestAnimationFrame(() => "
                   "requestAnimationFrame(done)));",
                   &painted)) {
      *error = "the page did not paint: " + painted;
      return false;
    }
    bool saved = false;
    QSize size;
    RunOnMainThreadAndWait([&] {
      const QImage image = window_->grab().toImage();
      size = image.size();
      saved = !image.isNull() && image.save(QString::fromStdString(path), "PNG");
    });
    if (!saved) {
      *error = "cannot save the window's picture to " + path;
      return false;
    }
    session.out() << "window screenshot: " << path << " (" << size.width() << "x" << size.height()
                  << ")\n";
    return true;
  }

  bool ShowBridge(Session& session, std::string_view, std::string*) {
    OndrelHost::Ledger ledger;
    RunOnMainThreadAndWait([&] { ledger = host_->ledger(); });
    session.out() << "bridge: " << ledger.calls << " calls, " << ledger.answered << " answered, "
                  << ledger.waiting << " waiting, " << ledger.extra_answers << " extra answers\n";
    return true;
  }

 private:
  QWidget* const window_;
  GuardedPage* const page_;
  OndrelHost* const host_;
  const std::string output_dir_;
  int scripts_run_ = 0;  // session thread only
};

}  // namespace

void AddPageDirectives(QWidget* window, GuardedPage* page, OndrelHost* host,
                       std::string output_dir) {
  // Lives as long as the directives that use it: for the rest of the process.
  auto* directives = new PageDirectives(window, page, host, std::move(output_dir));
  AddDirective("page", "page <file.js>  run JavaScript in the page and print its result",
               [directives](Session& session, std::string_view arguments, std::string* error) {
                 return directives->RunPageScript(session, arguments, error);
               });
  AddDirective("window-screenshot", "window-screenshot <file.png>  save a picture of the window",
               [directives](Session& session, std::string_view arguments, std::string* error) {
                 return directives->Screenshot(session, arguments, error);
               });
  AddDirective("bridge", "bridge  what the host has seen of the page's calls",
               [directives](Session& session, std::string_view arguments, std::string* error) {
                 return directives->ShowBridge(session, arguments, error);
               });
}

}  // namespace engine
