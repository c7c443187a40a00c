#include "webengine/main_queue_pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>

#include "standin/main_queue.h"

namespace engine {
namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::atomic<MainQueuePump*> the_pump{nullptr};
// Whether a drain event is posted and not yet handled: queuing many tasks posts one event.
std::atomic<bool> drain_posted{false};

}  // namespace

MainQueuePump::MainQueuePump() {
  the_pump.store(this, std::memory_order_release);
  standin::SetMainQueueWakeUp(&MainQueuePump::WakeUp);
  WakeUp();  // for the tasks queued before the pump existed
}

MainQueuePump::~MainQueuePump() {
  standin::SetMainQueueWakeUp(nullptr);
  the_pump.store(nullptr, std::memory_order_release);
}

void MainQueuePump::WakeUp() {
  MainQueuePump* pump = the_pump.load(std::memory_order_acquire);
  if (pump == nullptr || drain_posted.exchange(true, std::memory_order_acq_rel)) return;
  // postEvent is thread-safe; the event goes to the pump's thread, the main thread.
  QCoreApplication::postEvent(pump, new QEvent(kDrainEvent));
}

bool MainQueuePump::event(QEvent* event) {
  if (event->type() != kDrainEvent) return QObject::event(event);
  // Cleared before draining, so a task queued while the drain runs posts the next event.
  drain_posted.store(false, std::memory_order_release);
  standin::DrainMainQueue();
  return true;
}

}  // namespace engine
