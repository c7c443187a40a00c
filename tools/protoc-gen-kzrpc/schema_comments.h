// The schema's own comments, carried onto the declarations generated from it.
#ifndef TOOLS_PROTOC_GEN_KZRPC_SCHEMA_COMMENTS_H_
#define TOOLS_PROTOC_GEN_KZRPC_SCHEMA_COMMENTS_H_

#include <google/protobuf/descriptor.h>

#include <string>
#include <vector>

namespace kzrpc {

// The lines of a comment as protoc hands it over (" Line one.\n Line two.\n"), each as a C++
// comment line: "// Line one." ("//" for an empty line), without trailing blanks.
std::vector<std::string> CommentLines(const std::string& comment);

// The comment that stands right above `descriptor` in the schema, as CommentLines; none when
// there is none. Comments reach the plugin only for the files protoc was asked to generate, which
// are the only ones it writes units for.
template <typename DescriptorT>
std::vector<std::string> LeadingCommentLines(const DescriptorT* descriptor) {
  google::protobuf::SourceLocation location;
  if (!descriptor->GetSourceLocation(&location)) return {};
  return CommentLines(location.leading_comments);
}

}  // namespace kzrpc

#endif  // TOOLS_PROTOC_GEN_KZRPC_SCHEMA_COMMENTS_H_
