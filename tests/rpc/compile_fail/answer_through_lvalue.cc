// Must not compile: a completion handle answers only as an rvalue.
#include <google/protobuf/empty.pb.h>

#include "rpc/callback.h"

void AnswerThroughAnLvalue(kz::rpc::Callback<google::protobuf::Empty>& callback) {
  callback.Complete(google::protobuf::Empty());
}
