// Keeps the application that was last in front other than Ondrel itself, so that a dictation
// started from Ondrel's own window goes to the application the user was working in, not to Ondrel.
// It looks at the desktop's frontmost application each time the desktop says another one came to
// the front (or, where the desktop cannot say, a few times a second), each time Ondrel gains or
// loses the focus, and when asked.
//
// Threads: the GUI thread; a desktop's watch tells of changes on a thread of its own.
#ifndef ENGINE_WEBENGINE_PREVIOUS_APPLICATION_H_
#define ENGINE_WEBENGINE_PREVIOUS_APPLICATION_H_

#include <sys/types.h>

#include <QJsonValue>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "desktops/desktop_backend.h"

namespace engine {

class PreviousApplication : public QObject {
 public:
  // Starts telling `changed`, on a thread of its own, each time another application may have come
  // to the front; the telling lasts as long as the handle it returns. A null handle: the desktop
  // cannot tell.
  using Watcher = std::function<std::shared_ptr<void>(std::function<void()> changed)>;

  // Watches the installed desktop, through `watch` where there is one; `own_process` is Ondrel's.
  PreviousApplication(pid_t own_process, const Watcher& watch, QObject* parent = nullptr);

  // Looks at the frontmost application now.
  void Look();
  // The last application other than Ondrel seen in front (looking once more first), shaped as the
  // frontmost application snapshot ({"bundleId", "appName", "processId"}), or null.
  QJsonValue Json();

 private:
  // Keeps `front` when it is an application other than Ondrel.
  void Remember(std::optional<desktops::BackendApplication> front);

  pid_t own_process_;
  std::optional<desktops::BackendApplication> last_;
  QTimer timer_;
  // Last, so that the watch's thread has ended before anything it reaches goes.
  std::shared_ptr<void> watch_;
};

}  // namespace engine

#endif  // ENGINE_WEBENGINE_PREVIOUS_APPLICATION_H_
