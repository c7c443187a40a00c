/*
 * Buffers transcript output in a fixed 4096-byte array and passes it to write(2) only when the
 * array fills or the stream is flushed. The first write error is stored as text, and every later
 * flush discards its bytes.
 */
#include "transcript_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

TranscriptBuffer::TranscriptBuffer(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

TranscriptBuffer::~TranscriptBuffer() { WriteOut(); }

bool TranscriptBuffer::WriteOut() {
  const char* next = pbase();
  const char* const end = pptr();
  // A partial write advances `next` and loops again, and EINTR retries. A zero return is treated
  // as EIO so the loop cannot spin; after any failure the loop ends and the buffer is reset
  // without its bytes.
  while (failure_.empty() && next < end) {
    const ssize_t written = write(fd_, next, static_cast<size_t>(end - next));
    if (written > 0) {
      next += written;
    } else if (written == 0 || errno != EINTR) {
      failure_ = std::strerror(written == 0 ? EIO : errno);
    }
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return failure_.empty();
}

TranscriptBuffer::int_type TranscriptBuffer::overflow(int_type c) {
  if (!WriteOut()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int TranscriptBuffer::sync() { return WriteOut() ? 0 : -1; }

}  // namespace engine
