/*
 * Serves the bundled page's origin: the scheme is registered before the application starts, and
 * each request is checked for origin and method. A request is first looked up among the staged
 * bytes by its encoded path, and only then treated as one plain file of the folder, with a content
 * type chosen by its ending.
 */
#include "webengine/bundled_page.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <utility>

namespace engine {
namespace {

constexpr char kHost[] = "app";

// Endings are checked in order; anything unlisted, such as "font.woff2", is served as text/plain.
QByteArray MimeTypeOf(const QString& name) {
  if (name.endsWith(QLatin1String(".html"))) return "text/html";
  if (name.endsWith(QLatin1String(".js"))) return "text/javascript";
  if (name.endsWith(QLatin1String(".css"))) return "text/css";
  if (name.endsWith(QLatin1String(".map"))) return "application/json";
  if (name.endsWith(QLatin1String(".png"))) return "image/png";
  if (name.endsWith(QLatin1String(".svg"))) return "image/svg+xml";
  return "text/plain";
}

}  // namespace

const QByteArray kBundledPageScheme = "ondrel";

QUrl BundledPageUrl() { return QUrl(QStringLiteral("ondrel://app/index.html")); }

bool IsOnBundledPageOrigin(const QUrl& url) {
  return url.scheme() == QLatin1String(kBundledPageScheme) && url.host() == QLatin1String(kHost) &&
         url.port() == -1 && url.userInfo().isEmpty();
}

void RegisterBundledPageScheme() {
  QWebEngineUrlScheme scheme(kBundledPageScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // A local scheme whose pages may load their own files (local access), as a file: page would.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

BundledPageSchemeHandler::BundledPageSchemeHandler(QString folder, StagedBytes* staged,
                                                   QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), folder_(std::move(folder)), staged_(staged) {}

void BundledPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!IsOnBundledPageOrigin(url) || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // Staged bytes live under paths with a '/' inside, which no file of the folder has.
  QByteArray staged;
  // A path found among the staged bytes never reaches the folder; a later request for the same
  // path falls through to the name check below, where its inner '/' makes it not found.
  if (staged_->Take(url.path(QUrl::FullyEncoded), &staged)) {
    // Parented to the job, so the buffer is freed with it.
    auto* body = new QBuffer(job);
    body->setData(std::move(staged));
    body->open(QIODevice::ReadOnly);
    job->reply("application/octet-stream", body);
    return;
  }
  // One file name directly in the folder: no sub-folders, no "..", no hidden files.
  const QString name = url.path(QUrl::FullyDecoded).mid(1);
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QFile file(folder_ + QLatin1Char('/') + name);
  // Directories and missing names fail here, before any open.
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(file.readAll());
  body->open(QIODevice::ReadOnly);
  job->reply(MimeTypeOf(name), body);
}

}  // namespace engine
