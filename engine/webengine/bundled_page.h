// The bundled page: the built ui/ files in the bundle's Contents/Resources/ui/, served under an
// origin of their own, ondrel://app/, a secure local scheme, so the page is a secure context and
// its content security policy ('self') covers exactly its own files.
//
// Threads: RegisterBundledPageScheme before the QApplication exists; the rest on the GUI thread.
#ifndef ENGINE_WEBENGINE_BUNDLED_PAGE_H_
#define ENGINE_WEBENGINE_BUNDLED_PAGE_H_

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include "webengine/staged_bytes.h"

namespace engine {

// The page's scheme, "ondrel".
extern const QByteArray kBundledPageScheme;

// The page's address, ondrel://app/index.html.
QUrl BundledPageUrl();

// Whether `url` is on the page's origin (ondrel://app).
bool IsOnBundledPageOrigin(const QUrl& url);

// Registers the scheme with the engine; must run before the QApplication is made.
void RegisterBundledPageScheme();

// Serves the files of one folder (the page's build output) under ondrel://app/<file name>, and the
// bytes of `staged` (which must outlive the handler) under ondrel://app/staged/<token>, each once;
// anything else, sub-folders and other hosts included, fails as not found.
class BundledPageSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  BundledPageSchemeHandler(QString folder, StagedBytes* staged, QObject* parent);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const QString folder_;
  StagedBytes* const staged_;
};

}  // namespace engine

#endif  // ENGINE_WEBENGINE_BUNDLED_PAGE_H_
