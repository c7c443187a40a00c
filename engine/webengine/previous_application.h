// Keeps the application that was last in front other than Ondrel itself, so that a dictation
// started from Ondrel's own window goes to the application the user was working in, not to Ondrel.
// It looks at the desktop's frontmost application a few times a second while Ondrel runs, each
// time Ondrel gains or loses the focus, and when asked.
//
// Threads: the GUI thread.
#ifndef ENGINE_WEBENGINE_PREVIOUS_APPLICATION_H_
#define ENGINE_WEBENGINE_PREVIOUS_APPLICATION_H_

#include <sys/types.h>

#include <QJsonValue>
#include <QObject>
#include <QTimer>
#include <optional>

#include "desktops/desktop_backend.h"

namespace engine {

class PreviousApplication : public QObject {
 public:
  // Watches the installed desktop; `own_process` is Ondrel's.
  explicit PreviousApplication(pid_t own_process, QObject* parent = nullptr);

  // Looks at the frontmost application now.
  void Look();
  // The last application other than Ondrel seen in front (looking once more first), shaped as the
  // frontmost application snapshot ({"bundleId", "appName", "processId"}), or null.
  QJsonValue Json();

 private:
  pid_t own_process_;
  std::optional<desktops::BackendApplication> last_;
  QTimer timer_;
};

}  // namespace engine

#endif  // ENGINE_WEBENGINE_PREVIOUS_APPLICATION_H_
