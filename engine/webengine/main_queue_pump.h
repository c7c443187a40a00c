// The main dispatch queue run by Qt's event loop: while a pump exists, every task queued on the
// main queue wakes the loop (through the queue's wake-up function) and runs on the GUI thread,
// which is the process's main thread. Nothing polls.
//
// Threads: made and destroyed on the main thread, after the QApplication and before it goes, at
// most one at a time; destroyed only once no other thread queues main-queue tasks any more.
#ifndef ENGINE_WEBENGINE_MAIN_QUEUE_PUMP_H_
#define ENGINE_WEBENGINE_MAIN_QUEUE_PUMP_H_

#include <QObject>

namespace engine {

class MainQueuePump : public QObject {
  Q_OBJECT

 public:
  // Installs the queue's wake-up function and runs what is already queued once the loop runs.
  MainQueuePump();
  // Removes the wake-up function; tasks queued later wait for the next run loop.
  ~MainQueuePump() override;

 protected:
  bool event(QEvent* event) override;

 private:
  // The queue's wake-up function: posts one drain event unless one is already waiting. Any thread.
  static void WakeUp();
};

}  // namespace engine

#endif  // ENGINE_WEBENGINE_MAIN_QUEUE_PUMP_H_
