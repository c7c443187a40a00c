/*
 * Keeps the transcript history as a vector ordered newest first, with ids handed out from
 * next_id_, and mirrors it to a versioned JSON file after each change. Load rebuilds the vector
 * and next_id_ from the file. If any entry is malformed, it rejects the whole file and moves it
 * aside. Add, SetOutcome and SetLength change memory first, trim to the length, then call Save,
 * which writes through QSaveFile. Outcomes are stored as names looked up by the enum's position in
 * kOutcomeNames.
 */
#include "transcript_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <utility>

namespace engine {
namespace {

// Load accepts only a file whose version equals this number.
constexpr int kFileVersion = 1;

// The outcomes and their names, in the enum's order.
constexpr std::array<const char*, 5> kOutcomeNames = {"pending", "pasted", "copied", "unconfirmed",
                                                      "failed"};

std::string Quoted(const QString& text) { return "'" + text.toStdString() + "'"; }

QJsonObject ToJson(const HistoryEntry& entry) {
  // Ids and times go out as JSON numbers, which are doubles; ReadInteger takes them back only up
  // to 2^53 - 1.
  return QJsonObject{
      {"id", static_cast<double>(entry.id)},
      {"time", static_cast<double>(entry.time_ms)},
      {"text", QString::fromStdString(entry.text)},
      {"application", QString::fromStdString(entry.application)},
      {"outcome", QString::fromStdString(OutcomeName(entry.outcome))},
  };
}

// An integer of JSON that a double holds exactly.
bool ReadInteger(const QJsonValue& value, int64_t* out) {
  if (!value.isDouble()) return false;
  const double number = value.toDouble();
  constexpr double kLargest = 9007199254740991.0;  // 2^53 - 1
  // Rejects negatives, values beyond 2^53 - 1 and fractions. For example, 1.5 casts to 1, and 1.0
  // differs from 1.5.
  if (number < 0 || number > kLargest ||
      number != static_cast<double>(static_cast<int64_t>(number)))
    return false;
  *out = static_cast<int64_t>(number);
  return true;
}

bool FromJson(const QJsonValue& value, HistoryEntry* entry) {
  if (!value.isObject()) return false;
  const QJsonObject object = value.toObject();
  // A missing key reads as undefined and fails these type checks, so every field must be present
  // with its type.
  if (!ReadInteger(object["id"], &entry->id) || !ReadInteger(object["time"], &entry->time_ms) ||
      !object["text"].isString() || !object["application"].isString() ||
      !object["outcome"].isString()) {
    return false;
  }
  entry->text = object["text"].toString().toStdString();
  entry->application = object["application"].toString().toStdString();
  return ParseOutcome(object["outcome"].toString().toStdString(), &entry->outcome);
}

}  // namespace

std::string OutcomeName(HistoryEntry::Outcome outcome) {
  // Indexes by the enum's value, so the array must list one name per enumerator in Outcome's
  // order; kFailed, value 4, gives "failed".
  return kOutcomeNames[static_cast<size_t>(outcome)];
}

bool ParseOutcome(const std::string& text, HistoryEntry::Outcome* outcome) {
  // Index i of the matching name becomes the enumerator with value i.
  for (size_t i = 0; i < kOutcomeNames.size(); ++i) {
    if (text == kOutcomeNames[i]) {
      *outcome = static_cast<HistoryEntry::Outcome>(i);
      return true;
    }
  }
  return false;
}

// A length below 1 is raised to 1, so Trim always keeps at least the newest entry.
TranscriptHistory::TranscriptHistory(QString path, int length)
    : path_(std::move(path)), length_(std::max(length, 1)) {}

QString TranscriptHistory::DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         "/ondrel/history.json";
}

std::optional<std::string> TranscriptHistory::Load() {
  // The state is reset first, so every return below, the unreadable case included, starts from an
  // empty history with ids from 1.
  entries_.clear();
  next_id_ = 1;
  if (!QFileInfo::exists(path_)) return std::nullopt;

  QFile file(path_);
  bool readable = file.open(QIODevice::ReadOnly);
  const QByteArray bytes = readable ? file.readAll() : QByteArray();
  file.close();
  std::vector<HistoryEntry> entries;
  if (readable) {
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse_error);
    const QJsonObject root = document.object();
    // Comparing with the int makes a version of "1" or 1.5 fail.
    readable = parse_error.error == QJsonParseError::NoError && document.isObject() &&
               root["version"] == kFileVersion && root["entries"].isArray();
    // When readable is already false, the loop stops on its first element. One malformed entry
    // rejects the whole file rather than dropping only that entry.
    for (const QJsonValue& value : root["entries"].toArray()) {
      HistoryEntry entry;
      if (!readable || !FromJson(value, &entry)) {
        readable = false;
        break;
      }
      entries.push_back(std::move(entry));
    }
  }
  if (!readable) {
    const QString aside = path_ + ".unreadable";
    // rename will not replace an older .unreadable copy, so it is removed first. If the move
    // fails, the sentence does not say where the file was kept.
    QFile::remove(aside);
    const bool moved = QFile::rename(path_, aside);
    return "The history file " + Quoted(path_) + " could not be read, so a new history begins" +
           (moved ? "; the unreadable file was kept as " + Quoted(aside) + "." : ".");
  }
  entries_ = std::move(entries);
  // Sorting by id, highest first, keeps the newest-first rule even for a file listed in another
  // order; stable_sort keeps equal ids in file order.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const HistoryEntry& a, const HistoryEntry& b) { return a.id > b.id; });
  // Ids continue after the largest; for example, ids 7, 5, 3 give a next id of 8.
  if (!entries_.empty()) next_id_ = entries_.front().id + 1;
  // Applies the current length, dropping the oldest entries when the file holds more.
  Trim();
  return std::nullopt;
}

const HistoryEntry* TranscriptHistory::Find(int64_t id) const {
  for (const HistoryEntry& entry : entries_) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

int64_t TranscriptHistory::Add(std::string text, std::string application, int64_t time_ms,
                               std::string* error) {
  HistoryEntry entry;
  entry.id = next_id_++;
  entry.time_ms = time_ms;
  entry.text = std::move(text);
  entry.application = std::move(application);
  // Inserting at the front keeps newest-first order; Trim then drops the oldest when that exceeds
  // length_.
  entries_.insert(entries_.begin(), std::move(entry));
  Trim();
  // The entry stays in memory whether Save succeeds or not; only *error tells the caller that it
  // was not written.
  Save(error);
  // front() is still the new entry, since length_ is at least 1 and Trim removes from the back.
  return entries_.front().id;
}

bool TranscriptHistory::SetOutcome(int64_t id, HistoryEntry::Outcome outcome, std::string* error) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [id](const HistoryEntry& entry) { return entry.id == id; });
  if (found == entries_.end()) {
    *error = "The history holds no transcript " + std::to_string(id) + ".";
    return false;
  }
  found->outcome = outcome;
  return Save(error);
}

bool TranscriptHistory::SetLength(int length, std::string* error) {
  length_ = std::max(length, 1);
  Trim();
  return Save(error);
}

void TranscriptHistory::Trim() {
  // resize keeps the first length_ entries, which are the newest.
  if (entries_.size() > static_cast<size_t>(length_)) entries_.resize(length_);
}

bool TranscriptHistory::Save(std::string* error) const {
  // The folder may not exist yet; mkpath also succeeds when it already exists.
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
    *error = "The folder of the history file " + Quoted(path_) + " could not be made.";
    return false;
  }
  QJsonArray entries;
  for (const HistoryEntry& entry : entries_) entries.append(ToJson(entry));
  const QJsonObject root{{"version", kFileVersion}, {"entries", entries}};
  // QSaveFile writes to a temporary file and replaces path_ only on commit(), so a failed write
  // leaves the old file as it was.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
    *error = "The history could not be written to " + Quoted(path_) + ": " +
             file.errorString().toStdString() + ".";
    return false;
  }
  return true;
}

}  // namespace engine
