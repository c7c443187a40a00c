#include "kzrpc_generator.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "service_unit.h"

namespace kzrpc {
namespace {

using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;

// The plugin takes no options: a unit needs nothing but its schema, so that CMake's
// protobuf_generate, which passes none, can run it. Any option given is an error.
bool CheckNoOptions(const std::string& parameter, std::string* error) {
  std::vector<std::pair<std::string, std::string>> pairs;
  google::protobuf::compiler::ParseGeneratorParameter(parameter, &pairs);
  if (pairs.empty()) return true;
  *error = "Unknown option: " + pairs.front().first;
  return false;
}

// The unit supports unary methods only, and a method may not take the name of one of the base's
// own members.
bool CheckMethods(const FileDescriptor* file, std::string* error) {
  static const std::set<std::string> kReserved = {
      "descriptor",           "GetDescriptor", "CallMethod",  "GetRequestPrototype",
      "GetResponsePrototype", "kServiceName",  "kMethodNames"};
  for (int s = 0; s < file->service_count(); ++s) {
    const ServiceDescriptor* service = file->service(s);
    for (int m = 0; m < service->method_count(); ++m) {
      const MethodDescriptor* method = service->method(m);
      if (method->client_streaming() || method->server_streaming()) {
        *error = method->full_name() + ": streaming methods are not supported.";
        return false;
      }
      if (kReserved.count(method->name()) != 0) {
        *error = method->full_name() + ": the name is taken by the service base.";
        return false;
      }
    }
  }
  return true;
}

template <typename PrintFn>
void WriteFile(google::protobuf::compiler::GeneratorContext* context, const std::string& name,
               PrintFn print) {
  std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> output(context->Open(name));
  google::protobuf::io::Printer printer(output.get(), '$');
  print(&printer);
}

}  // namespace

bool KzrpcGenerator::Generate(const FileDescriptor* file, const std::string& parameter,
                              google::protobuf::compiler::GeneratorContext* context,
                              std::string* error) const {
  if (!CheckNoOptions(parameter, error) || !CheckMethods(file, error)) return false;
  WriteFile(context, UnitHeaderName(file),
            [&](google::protobuf::io::Printer* printer) { PrintUnitHeader(file, printer); });
  WriteFile(context, UnitSourceName(file),
            [&](google::protobuf::io::Printer* printer) { PrintUnitSource(file, printer); });
  return true;
}

}  // namespace kzrpc
