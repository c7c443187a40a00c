#include "webengine/window_mode.h"

#include <dispatch/dispatch.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "client_library.h"
#include "diagnostics_log.h"
#include "host_services.h"
#include "main_thread.h"
#include "script_file.h"
#include "session.h"
#include "transcript_output.h"
#include "wav_file.h"
#include "webengine/application_shell.h"
#include "webengine/bundled_page.h"
#include "webengine/host_object.h"
#include "webengine/main_queue_pump.h"
#include "webengine/microphone_sources.h"
#include "webengine/page_directives.h"
#include "webengine/page_guard.h"
#include "webengine/page_staging.h"
#include "webengine/staged_bytes.h"
#include "window_directives.h"

namespace engine {
namespace {

constexpr int kExitUnavailable = 69;
constexpr int kExitOsError = 71;
constexpr auto kPageConnectLimit = std::chrono::seconds(60);

// Adds `flag` to the engine's flags unless it is there. The engine splits them at spaces outside
// double quotes.
void AppendChromiumFlag(const char* flag) {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const bool quoted = std::strchr(flag, '"') != nullptr;
  if (quoted ? flags.contains(flag) : flags.split(' ').contains(flag)) return;
  if (!flags.isEmpty()) flags += ' ';
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + flag);
}

// What the engine needs from its environment here: software rendering; no sandbox for root, which
// the engine's sandbox refuses; and an offscreen window where there is no display. And no network:
// the page loads only from its own scheme, which needs none, and WebRTC's sockets, which neither
// the request interceptor nor the content policy sees, reach nothing either: it sends no UDP at
// all (no STUN, no UDP relay, no host candidates), and its TCP (relays, TCP candidates) goes
// through a host resolver that resolves every name and address to nothing.
void PrepareEngineEnvironment() {
  AppendChromiumFlag("--disable-gpu");
  AppendChromiumFlag("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  AppendChromiumFlag("--host-resolver-rules=\"MAP * ~NOTFOUND\"");
  if (geteuid() == 0) {
    AppendChromiumFlag("--no-sandbox");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
}

// How long the fake microphone is silent before its file plays: the time a speaker takes to start
// after the indicator shows. Without it the file's first words would be the only sound ever spoken
// while the page's capture is still being connected, which no speaker does and which is lost.
constexpr double kFakeMicrophoneLeadInSeconds = 0.5;

// A testing switch: with ONDREL_FAKE_MICROPHONE=<file.wav> the engine captures from that file,
// played once after a short silence, instead of the system's inputs, and the microphone counts as
// found. False with why when the file cannot be read.
bool UseFakeMicrophoneIfAsked(std::string* error) {
  const QString file = qEnvironmentVariable("ONDREL_FAKE_MICROPHONE");
  if (file.isEmpty()) return true;
  const std::string path = QFileInfo(file).absoluteFilePath().toStdString();
  if (std::FILE* opened = std::fopen(path.c_str(), "rb")) {
    std::fclose(opened);
  } else {
    *error = "cannot read the fake microphone's file " + path + ": " + std::strerror(errno);
    return false;
  }
  WavAudio audio;
  if (!ReadWavFile(path, &audio, error)) return false;
  audio.samples.insert(audio.samples.begin(),
                       static_cast<size_t>(audio.sample_rate * kFakeMicrophoneLeadInSeconds), 0);
  // What the engine plays: the file after its lead-in, removed when the process ends.
  static QTemporaryFile played(QDir::tempPath() + "/ondrel-fake-microphone-XXXXXX.wav");
  if (!played.open()) {
    *error = "cannot make a file for the fake microphone in " + QDir::tempPath().toStdString() +
             ": " + played.errorString().toStdString();
    return false;
  }
  if (!WriteWavFile(played.fileName().toStdString(), audio, error)) return false;
  AppendChromiumFlag("--use-fake-device-for-media-stream");
  // The engine splits its flags at spaces outside double quotes.
  const QByteArray capture =
      "--use-file-for-fake-audio-capture=" + played.fileName().toLocal8Bit() + "%noloop";
  AppendChromiumFlag((capture.contains(' ') ? '"' + capture + '"' : capture).constData());
  UseFakeCaptureSource();
  return true;
}

// Qt's and the engine's messages go to the run's log; critical ones also to standard error.
void LogQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
  WriteDiagnostic(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  if ((type == QtCriticalMsg || type == QtFatalMsg) && DiagnosticsLogDescriptor() >= 0) {
    std::cerr << "ondrel: " << text.constData() << "\n";
  }
}

}  // namespace

int RunWindowMode(const LaunchOptions& options, const WindowDesktop& desktop, int argc,
                  char** argv) {
  qInstallMessageHandler(&LogQtMessage);
  if (!options.output_dir.empty()) SetScreenshotDirectory(options.output_dir);
  std::string script;
  std::string read_error;
  if (!options.script.empty() && !ReadScript(options.script, &script, &read_error)) {
    std::cerr << "ondrel: cannot read session script " << options.script << ": " << read_error
              << "\n";
    return 1;
  }

  const std::string frameworks_dir = FrameworksDirectoryOfThisImage();
  std::string error;
  ClientLibrary library = ClientLibrary::Load(frameworks_dir, &error);
  if (library.invoke == nullptr) {
    std::cerr << "ondrel: cannot load libkezmora_client: " << error << "\n";
    return kExitUnavailable;
  }
  library.AppMain();
  ServeMicrophoneFromCaptureSources(&AudioCaptureSourceExists);
  library.set_host_invoke(&WindowHostInvoke);

  PrepareEngineEnvironment();
  if (!UseFakeMicrophoneIfAsked(&error)) {
    std::cerr << "ondrel: " << error << "\n";
    return 1;
  }
  RegisterBundledPageScheme();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ondrel"));
  MainQueuePump main_queue_pump;
  AudioCaptureWatch audio_capture_watch;

  // An off-the-record profile: the page keeps nothing on disk.
  StagedBytes staged_bytes;
  RemoteContentBlocker remote_content_blocker;
  QWebEngineProfile profile;
  profile.setUrlRequestInterceptor(&remote_content_blocker);
  profile.installUrlSchemeHandler(
      kBundledPageScheme,
      new BundledPageSchemeHandler(QString::fromStdString(frameworks_dir + "/../Resources/ui"),
                                   &staged_bytes, &profile));

  OndrelHost host(library);
  QWebChannel channel;
  channel.registerObject(QStringLiteral("ondrelHost"), &host);
  GuardedPage page(&profile, &AudioCaptureSourceExists, nullptr);
  QObject::connect(&page, &QWebEnginePage::loadStarted, &host, &OndrelHost::PageUnloaded);
  QObject::connect(&page, &QWebEnginePage::renderProcessTerminated, &host,
                   [&host] { host.PageUnloaded(); });
  page.scripts().insert(PageStagingScript());
  host.StageLargePayloads(
      [&page](qint64 token, std::function<void(const QVariant&)> done) {
        if (done) {
          page.runJavaScript(TakeStagedScript(token), QWebEngineScript::MainWorld, std::move(done));
        } else {
          page.runJavaScript(DropStagedScript(token), QWebEngineScript::MainWorld);
        }
      },
      &staged_bytes);

  QWebEngineView window;
  ApplicationShell shell(options, desktop, &window);
  channel.registerObject(QStringLiteral("ondrelApp"), &shell.app_host());
  window.setPage(&page);
  page.setWebChannel(&channel);
  window.setWindowTitle(QStringLiteral("Ondrel"));
  window.resize(800, 640);
  window.show();
  page.load(BundledPageUrl());

  TranscriptBuffer transcript_buffer(STDOUT_FILENO);
  std::ostream transcript(&transcript_buffer);
  bool succeeded = true;
  std::thread session_thread;
  if (!options.script.empty()) {
    // The session ends the application, also when the window is closed before.
    QApplication::setQuitOnLastWindowClosed(false);
    AddPageDirectives(&window, &page, &host, options.output_dir);
    try {
      session_thread = std::thread([&] {
        if (host.WaitForPageReady(kPageConnectLimit)) {
          Session session(library, transcript);
          std::istringstream lines(script);
          succeeded = session.Run(lines, "");
        } else {
          std::cerr << "ondrel: the page did not connect to the host within 60 seconds\n";
          succeeded = false;
        }
        FinishPendingHostAnswers();
        transcript.flush();
        WaitForMainThread();
        dispatch_async(dispatch_get_main_queue(), [] { QApplication::quit(); });
      });
    } catch (const std::system_error& failure) {
      std::cerr << "ondrel: cannot start the session: " << failure.what() << "\n";
      return kExitOsError;
    }
  }
  QApplication::exec();
  if (session_thread.joinable()) session_thread.join();
  FinishPendingHostAnswers();
  // The page's calls still waiting are answered while the channel can still send their answers.
  host.PageUnloaded();
  page.setWebChannel(nullptr);
  if (!transcript_buffer.failure().empty()) {
    std::cerr << "ondrel: cannot write the transcript: " << transcript_buffer.failure() << "\n";
    return 1;
  }
  return succeeded ? 0 : 1;
}

}  // namespace engine
