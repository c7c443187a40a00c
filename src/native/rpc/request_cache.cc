#include "rpc/request_cache.h"

#include <vector>

#include "rpc/mutex.h"

namespace kz::rpc {
namespace {

// The request types that have a slot, in slot order. Process-wide and never destroyed: prototypes
// live as long as the process, and a type keeps its slot even when the transport is reset.
struct SlotTable {
  Mutex lock;
  std::vector<const google::protobuf::Message*> prototypes ABSL_GUARDED_BY(lock);
};

SlotTable& Slots() {
  static auto* const table = new SlotTable();
  return *table;
}

}  // namespace

thread_local RequestCache::Reclaimer RequestCache::reclaimer_;

size_t RequestCache::SlotFor(const google::protobuf::Message* prototype) {
  SlotTable& table = Slots();
  MutexLock lock(table.lock);
  for (size_t slot = 0; slot < table.prototypes.size(); ++slot) {
    if (table.prototypes[slot] == prototype) return slot;
  }
  if (table.prototypes.size() == kSlots) return kNoSlot;
  table.prototypes.push_back(prototype);
  return table.prototypes.size() - 1;
}

void RequestCache::Keep(InboundThread& thread, size_t slot,
                        google::protobuf::Message* message) noexcept {
  if (slot >= kSlots || thread.messages[slot] != nullptr ||
      thread.state == InboundThread::State::kReclaimed) {
    delete message;
    return;
  }
  // The thread's first message: its reclaimer's first use arranges the thread-exit destructor.
  reclaimer_.armed = true;
  thread.state = InboundThread::State::kKept;
  thread.messages[slot] = message;
}

RequestCache::Reclaimer::~Reclaimer() {
  this_thread_.state = InboundThread::State::kReclaimed;
  for (google::protobuf::Message*& message : this_thread_.messages) {
    delete message;
    message = nullptr;
  }
}

}  // namespace kz::rpc
