// The last transcripts, kept on disk under the XDG data folder so that a paste that failed, or one
// nobody confirmed, can be copied or pasted again later, also after a restart. Newest first; the
// oldest go once there are more than the history's length.
//
// The file is JSON, written whole to a temporary file that then replaces the old one, so a crash
// or a full disk never leaves half a history. A file that cannot be read is kept aside, never
// overwritten, and a new history begins.
//
// Threads: one thread at a time.
#ifndef ENGINE_USER_DATA_TRANSCRIPT_HISTORY_H_
#define ENGINE_USER_DATA_TRANSCRIPT_HISTORY_H_

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// One transcript and what became of it.
struct HistoryEntry {
  // What happened to the transcript: kept before delivery is tried (pending), then pasted into its
  // application (confirmed by the application fetching it), put on the clipboard only, posted
  // without the application confirming it, or failed.
  enum class Outcome { kPending, kPasted, kCopied, kUnconfirmed, kFailed };

  // Unique within the history, growing; survives restarts.
  int64_t id = 0;
  // When the transcript was made, in milliseconds since 1970 (UTC).
  int64_t time_ms = 0;
  std::string text;
  // The application it was meant for, as the user knows it ("Mousepad"); empty when none.
  std::string application;
  Outcome outcome = Outcome::kPending;

  bool operator==(const HistoryEntry&) const = default;
};

// The outcome as the file and the page write it: "pending", "pasted", "copied", "unconfirmed",
// "failed"; and back (false for any other text).
std::string OutcomeName(HistoryEntry::Outcome outcome);
bool ParseOutcome(const std::string& text, HistoryEntry::Outcome* outcome);

class TranscriptHistory {
 public:
  // The history in the file at `path` (it need not exist), keeping at most `length` entries.
  TranscriptHistory(QString path, int length);

  // $XDG_DATA_HOME/ondrel/history.json (~/.local/share/ondrel/history.json by default).
  static QString DefaultPath();

  // Reads the file. Returns a sentence for the user when it could not be read (the file is then
  // kept as "<path>.unreadable" and the history starts empty), nullopt otherwise.
  std::optional<std::string> Load();

  // Newest first.
  const std::vector<HistoryEntry>& entries() const { return entries_; }
  // The entry with `id`, or null.
  const HistoryEntry* Find(int64_t id) const;

  // Adds a transcript made at `time_ms` for `application`, pending, and writes the file. Returns
  // the new entry's id; the entry is kept in memory even when writing fails (`*error` then says
  // why).
  int64_t Add(std::string text, std::string application, int64_t time_ms, std::string* error);
  // Records what became of entry `id` and writes the file; false with `*error` when there is no
  // such entry or the file cannot be written.
  bool SetOutcome(int64_t id, HistoryEntry::Outcome outcome, std::string* error);
  // Keeps at most `length` entries from now on, dropping the oldest, and writes the file.
  bool SetLength(int length, std::string* error);

 private:
  bool Save(std::string* error) const;
  void Trim();

  QString path_;
  int length_;
  int64_t next_id_ = 1;
  std::vector<HistoryEntry> entries_;
};

}  // namespace engine

#endif  // ENGINE_USER_DATA_TRANSCRIPT_HISTORY_H_
