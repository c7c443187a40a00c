// The host's staging area in its bundled page (page_staging.js): the page puts bytes there that are
// too large to cross the channel well as base64, and the host takes them out raw with
// runJavaScript, whose result carries an ArrayBuffer as a QByteArray.
//
// Threads: GUI thread.
#ifndef ENGINE_WEBENGINE_PAGE_STAGING_H_
#define ENGINE_WEBENGINE_PAGE_STAGING_H_

#include <QString>
#include <QWebEngineScript>
#include <QtGlobal>

namespace engine {

// The script that defines the staging area, `qt.ondrelStaging`, in the main world of every
// main-frame document that has the channel's transport, before any of the page's scripts.
QWebEngineScript PageStagingScript();

// Script that takes the bytes waiting under `token` out of the staging area: an ArrayBuffer, or
// null when none wait (or the document has no staging area).
QString TakeStagedScript(qint64 token);

// Script that drops the bytes waiting under `token`.
QString DropStagedScript(qint64 token);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_PAGE_STAGING_H_
