/*
 * Every method takes the one mutex, so a Put on a giving thread and a Take on the GUI thread never
 * see the hash half-changed. Put keys bytes by StagedPath(token), so Take's path and Drop's token
 * reach the same entry.
 */
#include "webengine/staged_bytes.h"

#include <utility>

namespace engine {

qint64 StagedBytes::Put(QByteArray bytes) {
  std::lock_guard lock(mutex_);
  // Tokens only grow and are not reused, even after Clear.
  const qint64 token = next_token_++;
  staged_.insert(StagedPath(token), std::move(bytes));
  return token;
}

bool StagedBytes::Take(const QString& path, QByteArray* bytes) {
  std::lock_guard lock(mutex_);
  auto found = staged_.find(path);
  if (found == staged_.end()) return false;
  *bytes = std::move(found.value());
  staged_.erase(found);
  return true;
}

void StagedBytes::Drop(qint64 token) {
  std::lock_guard lock(mutex_);
  staged_.remove(StagedPath(token));
}

void StagedBytes::Clear() {
  std::lock_guard lock(mutex_);
  staged_.clear();
}

qsizetype StagedBytes::size() const {
  std::lock_guard lock(mutex_);
  return staged_.size();
}

QString StagedPath(qint64 token) { return QLatin1String("/staged/") + QString::number(token); }

}  // namespace engine
