// The session's transcript on the process's standard output, which remembers why writing failed:
// a full disk, a closed or read-only descriptor, a reader gone.
//
// Threads: one writer at a time (the session's, or a host thread under the probe's print lock).
#ifndef ENGINE_TRANSCRIPT_OUTPUT_H_
#define ENGINE_TRANSCRIPT_OUTPUT_H_

#include <array>
#include <streambuf>
#include <string>

namespace engine {

class TranscriptBuffer : public std::streambuf {
 public:
  // Writes to file descriptor `fd`, which stays open.
  explicit TranscriptBuffer(int fd);
  ~TranscriptBuffer() override;
  TranscriptBuffer(const TranscriptBuffer&) = delete;
  TranscriptBuffer& operator=(const TranscriptBuffer&) = delete;

  // Empty while every write succeeded; otherwise the system's text for the first failure.
  const std::string& failure() const { return failure_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes what the buffer holds; false once a write has failed (what follows is dropped).
  bool WriteOut();

  int fd_;
  std::array<char, 4096> buffer_;
  std::string failure_;
};

}  // namespace engine

#endif  // ENGINE_TRANSCRIPT_OUTPUT_H_
