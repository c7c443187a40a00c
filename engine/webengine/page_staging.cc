#include "webengine/page_staging.h"

#include "page_staging_source.h"

namespace engine {

QWebEngineScript PageStagingScript() {
  QWebEngineScript script;
  script.setName(QStringLiteral("ondrel-page-staging"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(QString::fromUtf8(kPageStagingSource));
  return script;
}

QString TakeStagedScript(qint64 token) {
  return QStringLiteral("globalThis.qt?.ondrelStaging?.take(%1) ?? null").arg(token);
}

QString DropStagedScript(qint64 token) {
  return QStringLiteral("globalThis.qt?.ondrelStaging?.drop(%1)").arg(token);
}

}  // namespace engine
