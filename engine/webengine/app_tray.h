// Ondrel's place in the desktop's tray, where the desktop has one: an icon whose menu starts or
// finishes a dictation, shows the window and quits. With a tray, closing the window hides it there
// and Ondrel keeps listening for its shortcut; without one, closing the window quits. Should the
// tray go away while the window is hidden in it, the window is shown again. Ctrl+Q quits either
// way.
//
// Threads: the GUI thread only.
#ifndef ENGINE_WEBENGINE_APP_TRAY_H_
#define ENGINE_WEBENGINE_APP_TRAY_H_

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace engine {

class AppTray : public QObject {
 public:
  // Puts the icon in the tray when there is one and watches `window`'s closing and the
  // application's quitting. `dictate` starts or finishes a dictation, as the shortcut does.
  // `window` outlives this object.
  AppTray(QWidget* window, std::function<void()> dictate);
  ~AppTray() override;

  // Whether the icon is in a tray, which may have gone since the icon was put there.
  bool in_tray() const;
  // Names the menu's dictation item after what it would do now.
  void SetDictating(bool dictating);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowWindow();

  QPointer<QWidget> window_;
  std::function<void()> dictate_;
  std::unique_ptr<QMenu> menu_;
  QAction* dictate_action_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> icon_;
  // The application was asked to quit: closing the window no longer hides it.
  bool quitting_ = false;
  // Runs while the window is hidden in the tray, to show it again should the tray go (Qt has no
  // signal for that).
  QTimer tray_watch_;
};

}  // namespace engine

#endif  // ENGINE_WEBENGINE_APP_TRAY_H_
