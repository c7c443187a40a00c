#include "schema_comments.h"

#include <string_view>

namespace kzrpc {

std::vector<std::string> CommentLines(const std::string& comment) {
  std::vector<std::string> lines;
  std::string_view rest = comment;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    // protoc keeps the blank that follows "//" in the schema; the C++ line gets one of its own.
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    lines.push_back(line.empty() ? "//" : "// " + std::string(line));
  }
  return lines;
}

}  // namespace kzrpc
