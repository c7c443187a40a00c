#include "webengine/page_guard.h"

#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <iostream>

#include "webengine/bundled_page.h"

namespace engine {
namespace {

// Runs first in every main-frame document (see GuardedPage). `%1` is the bundled page's address.
constexpr char kBundledPageGuard[] = R"js((() => {
  const page = "%1";
  const withoutFragment = (address) => String(address).split("#")[0];
  if (withoutFragment(location.href) !== page) {
    delete globalThis.qt;
    return;
  }
  navigation.addEventListener("navigate", (event) => {
    if (withoutFragment(event.destination.url) !== page) event.preventDefault();
  });
})();)js";

QWebEngineScript BundledPageGuardScript() {
  QWebEngineScript script;
  script.setName(QStringLiteral("ondrel-bundled-page-guard"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(
      QString::fromLatin1(kBundledPageGuard).arg(BundledPageUrl().toString(QUrl::FullyEncoded)));
  return script;
}

}  // namespace

GuardedPage::GuardedPage(QWebEngineProfile* profile, bool (*capture_allowed)(), QObject* parent)
    : QWebEnginePage(profile, parent), capture_allowed_(capture_allowed) {
  QWebEngineSettings* page_settings = settings();
  page_settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  page_settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  page_settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  page_settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  page_settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &GuardedPage::DecideFeature);
  scripts().insert(BundledPageGuardScript());
}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  return is_main_frame && url.adjusted(QUrl::RemoveFragment) == BundledPageUrl();
}

QWebEnginePage* GuardedPage::createWindow(WebWindowType) { return nullptr; }

void GuardedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                           const QString& message, int line,
                                           const QString& source) {
  if (level == ErrorMessageLevel) {
    std::cerr << "ondrel: page error: " << message.toStdString() << " (" << source.toStdString()
              << ":" << line << ")\n";
  }
  Q_EMIT consoleMessage(message);
}

void GuardedPage::DecideFeature(const QUrl& origin, Feature feature) {
  const bool grant =
      feature == MediaAudioCapture && IsOnBundledPageOrigin(origin) && capture_allowed_();
  setFeaturePermission(origin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
}

void RemoteContentBlocker::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QString scheme = info.requestUrl().scheme();
  if (scheme != QLatin1String(kBundledPageScheme) && scheme != QLatin1String("qrc")) {
    info.block(true);
  }
}

}  // namespace engine
