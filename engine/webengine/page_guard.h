// What keeps the bridge to the bundled page only: the page may not leave its address nor open
// windows, may load nothing from outside the bundle, and gets the microphone for its own origin
// only, and only while recording is allowed.
//
// Threads: GUI thread (the interceptor may be called on the engine's I/O thread; it keeps no
// state).
#ifndef ENGINE_WEBENGINE_PAGE_GUARD_H_
#define ENGINE_WEBENGINE_PAGE_GUARD_H_

#include <QString>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

namespace engine {

// The window's page: accepts only navigations to the bundled page itself (its first load and
// reloads), creates no windows, grants audio capture to the page's own origin while
// `capture_allowed` says recording is allowed (asked at each request, on the GUI thread), and
// denies every other feature. Lets the page's Web Audio start without a gesture.
//
// The engine asks acceptNavigationRequest only about navigations that load something; those that
// need no loading (about:blank, about:srcdoc) commit without asking. So a script of the page's own,
// run in the main world of every main-frame document before any other, refuses those in the
// bundled page (its `navigate` event is cancelled for every address but the page's own), and
// removes the channel's transport (`qt`) from any main-frame document that is not the bundled
// page: the bridge is offered to the bundled page only. Sub-frames never get the transport.
class GuardedPage : public QWebEnginePage {
  Q_OBJECT

 public:
  GuardedPage(QWebEngineProfile* profile, bool (*capture_allowed)(), QObject* parent);

 Q_SIGNALS:
  // A message the page wrote to its console. Errors (uncaught exceptions, refused content) are
  // also written to standard error, as "ondrel: page error: <message> (<source>:<line>)".
  void consoleMessage(const QString& message);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;

 private:
  void DecideFeature(const QUrl& origin, Feature feature);

  bool (*const capture_allowed_)();
};

// Blocks every request whose scheme is not the bundled page's own or Qt's resources (qrc:): no
// remote content, no local files outside the bundle's page.
class RemoteContentBlocker : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

}  // namespace engine

#endif  // ENGINE_WEBENGINE_PAGE_GUARD_H_
