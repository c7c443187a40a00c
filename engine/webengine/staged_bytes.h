// Bytes the host keeps for the page to fetch raw, when they are too large to cross the channel well
// as base64 text: answers of the page's calls and requests of the library's calls forwarded to the
// page. Each is kept under a token the host hands out and served once at /staged/<token> of the
// page's origin by the bundled page's scheme handler; everything is dropped when the page goes.
//
// Threads: any thread (answers are staged on the thread that gives them; the scheme handler takes
// them on the GUI thread).
#ifndef ENGINE_WEBENGINE_STAGED_BYTES_H_
#define ENGINE_WEBENGINE_STAGED_BYTES_H_

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <mutex>

namespace engine {

class StagedBytes {
 public:
  // Keeps `bytes`; the token that names them (1, 2, 3, ... for the life of the store).
  qint64 Put(QByteArray bytes);

  // Removes what is kept under `path` (StagedPath of its token) into `bytes`; false when nothing
  // is.
  bool Take(const QString& path, QByteArray* bytes);

  // Drops what is kept under `token`, if anything.
  void Drop(qint64 token);

  // Drops everything (the page that would fetch it is gone).
  void Clear();

  qsizetype size() const;

 private:
  mutable std::mutex mutex_;
  qint64 next_token_ = 1;              // Guarded by mutex_.
  QHash<QString, QByteArray> staged_;  // Guarded by mutex_.
};

// Where the bytes staged under `token` wait: "/staged/<token>".
QString StagedPath(qint64 token);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_STAGED_BYTES_H_
