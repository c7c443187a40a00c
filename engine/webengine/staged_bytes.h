// Bytes the host keeps for the page to fetch raw, when they are too large to cross the channel well
// as base64 text: the answers of the page's calls (`repliedStaged`) under /answers/<call id>, and
// the requests of the library's calls forwarded to the page (`hostCallStaged`) under
// /host-calls/<host call id>. The bundled page's scheme handler serves each path of the page's
// origin once from here; everything is dropped when the page goes.
//
// Threads: GUI thread only (the scheme handler's requests arrive on it too).
#ifndef ENGINE_WEBENGINE_STAGED_BYTES_H_
#define ENGINE_WEBENGINE_STAGED_BYTES_H_

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

namespace engine {

class StagedBytes {
 public:
  // Keeps `bytes` under `path`, in place of what was kept there before.
  void Put(const QString& path, QByteArray bytes);

  // Removes what is kept under `path` into `bytes`; false when nothing is.
  bool Take(const QString& path, QByteArray* bytes);

  // Drops everything (the page that would fetch it is gone).
  void Clear();

  qsizetype size() const { return staged_.size(); }

 private:
  QHash<QString, QByteArray> staged_;
};

// Where the answer of the page's call `call_id` waits: "/answers/<call id>".
QString StagedAnswerPath(qint64 call_id);

// Where the request of the forwarded call `host_call_id` waits: "/host-calls/<host call id>".
QString StagedHostCallPath(qint64 host_call_id);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_STAGED_BYTES_H_
