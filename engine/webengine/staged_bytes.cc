#include "webengine/staged_bytes.h"

#include <utility>

namespace engine {

void StagedBytes::Put(const QString& path, QByteArray bytes) {
  staged_.insert(path, std::move(bytes));
}

bool StagedBytes::Take(const QString& path, QByteArray* bytes) {
  auto found = staged_.find(path);
  if (found == staged_.end()) return false;
  *bytes = std::move(found.value());
  staged_.erase(found);
  return true;
}

void StagedBytes::Clear() { staged_.clear(); }

QString StagedAnswerPath(qint64 call_id) {
  return QLatin1String("/answers/") + QString::number(call_id);
}

QString StagedHostCallPath(qint64 host_call_id) {
  return QLatin1String("/host-calls/") + QString::number(host_call_id);
}

}  // namespace engine
