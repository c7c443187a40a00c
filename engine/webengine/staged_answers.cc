/*
 * Keeps each answer in a hash keyed by its call id until the scheme handler takes it out, so each
 * is served at most once. StagedAnswerPath and ParseStagedAnswerPath map an id to "/answers/<id>"
 * and back, so the path requested leads to the id Put used.
 */
#include "webengine/staged_answers.h"

#include <utility>

namespace engine {
namespace {

constexpr char kAnswersPrefix[] = "/answers/";

}  // namespace

void StagedAnswers::Put(qint64 call_id, QByteArray bytes) {
  answers_.insert(call_id, std::move(bytes));
}

bool StagedAnswers::Take(qint64 call_id, QByteArray* bytes) {
  auto found = answers_.find(call_id);
  if (found == answers_.end()) return false;
  *bytes = std::move(found.value());
  answers_.erase(found);
  return true;
}

void StagedAnswers::Clear() { answers_.clear(); }

QString StagedAnswerPath(qint64 call_id) {
  return QLatin1String(kAnswersPrefix) + QString::number(call_id);
}

bool ParseStagedAnswerPath(const QString& path, qint64* call_id) {
  if (!path.startsWith(QLatin1String(kAnswersPrefix))) return false;
  // sizeof counts the terminating null, so minus one skips exactly the nine characters of
  // "/answers/".
  const QString digits = path.mid(qsizetype(sizeof(kAnswersPrefix) - 1));
  // Digits only, no leading zero: one path per call id.
  if (digits.isEmpty() || digits.size() > 16 || digits.startsWith(QLatin1Char('0'))) return false;
  for (QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  *call_id = digits.toLongLong();
  return true;
}

}  // namespace engine
