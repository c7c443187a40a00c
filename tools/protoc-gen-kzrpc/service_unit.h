// Writes the service unit of one schema file: a header and a source with, for every service of the
// file, the service base over kz::rpc::Service, the client class and the stateless object in
// kz::rpc.
//
// The unit needs nothing but the schema; the build that compiles it may define two macros:
// KZRPC_EXPORT marks the service bases and clients for export from a shared library (empty when
// not defined), and KZRPC_RECORD_FILE, a string literal, is the path that the prototype accessors'
// fatal records name the unit by (without it they name the generated source and its real lines).
#ifndef TOOLS_PROTOC_GEN_KZRPC_SERVICE_UNIT_H_
#define TOOLS_PROTOC_GEN_KZRPC_SERVICE_UNIT_H_

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>

#include <string>

namespace kzrpc {

// The unit's file names for `file` ("dir/x.proto" -> "dir/x.rpc.h", "dir/x.rpc.cc").
std::string UnitHeaderName(const google::protobuf::FileDescriptor* file);
std::string UnitSourceName(const google::protobuf::FileDescriptor* file);

void PrintUnitHeader(const google::protobuf::FileDescriptor* file,
                     google::protobuf::io::Printer* printer);
void PrintUnitSource(const google::protobuf::FileDescriptor* file,
                     google::protobuf::io::Printer* printer);

}  // namespace kzrpc

#endif  // TOOLS_PROTOC_GEN_KZRPC_SERVICE_UNIT_H_
