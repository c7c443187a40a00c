// Answers too large to cross the channel well as base64 text: the host keeps their bytes here,
// tells the page with `repliedStaged`, and the page fetches them raw from
// ondrel://app/answers/<call id>, which the bundled page's scheme handler serves from this store.
// Each answer is fetched once; all are dropped when the page goes.
//
// Threads: GUI thread only (the scheme handler's requests arrive on it too).
#ifndef ENGINE_WEBENGINE_STAGED_ANSWERS_H_
#define ENGINE_WEBENGINE_STAGED_ANSWERS_H_

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

namespace engine {

class StagedAnswers {
 public:
  // Keeps `bytes` as the answer of the page's call `call_id`, in place of one kept before.
  void Put(qint64 call_id, QByteArray bytes);

  // Removes the answer of `call_id` into `bytes`; false when none is kept.
  bool Take(qint64 call_id, QByteArray* bytes);

  // Drops every answer (the page that would fetch them is gone).
  void Clear();

  qsizetype size() const { return answers_.size(); }

 private:
  QHash<qint64, QByteArray> answers_;
};

// The path on the page's origin of the answer of `call_id`: "/answers/<call id>".
QString StagedAnswerPath(qint64 call_id);

// The call id of a staged answer's path; false for any other path (leading zeros and signs
// included).
bool ParseStagedAnswerPath(const QString& path, qint64* call_id);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_STAGED_ANSWERS_H_
