/*
 * Builds the tray icon and its menu, and intercepts the window's close so that, while a tray is
 * present, closing hides the window instead of ending the application. The filter on the
 * application sets quitting_ when a Quit event arrives, so the closes that quitting sends go
 * through. A one-second timer runs only while the window is hidden and shows the window again if
 * the tray disappears. The application-wide quit shortcut and the window icon are set up whether
 * or not a tray exists.
 */
#include "webengine/app_tray.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QWidget>
#include <utility>

namespace engine {
namespace {

// Ondrel's icon: a microphone on a round field in the indicator's colours, drawn at each size the
// tray may ask for.
QIcon MicrophoneIcon() {
  QIcon icon;
  // Several sizes are drawn so the tray can pick a sharp pixmap instead of scaling one.
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawing happens in a 64-unit square and is scaled down, so at 16 pixels each unit is a
    // quarter pixel.
    painter.scale(size / 64.0, size / 64.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x6f, 0xeb));
    painter.drawEllipse(QRectF(2, 2, 60, 60));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(24, 12, 16, 28), 8, 8);
    QPen stand(Qt::white, 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(stand);
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: the arc starts at 180° and spans 180°, giving the
    // lower half-circle of the stand.
    painter.drawArc(QRectF(17, 20, 30, 28), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(32, 48), QPointF(32, 54));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

AppTray::AppTray(QWidget* window, std::function<void()> dictate)
    : window_(window), dictate_(std::move(dictate)) {
  auto* quit = new QShortcut(QKeySequence::Quit, window);
  // Active whenever any of the application's windows has focus, not just this widget.
  quit->setContext(Qt::ApplicationShortcut);
  QObject::connect(quit, &QShortcut::activated, [] { QApplication::quit(); });
  // Two filters: the window's delivers Close events and the application's delivers Quit events to
  // eventFilter.
  window->installEventFilter(this);
  qApp->installEventFilter(this);
  window->setWindowIcon(MicrophoneIcon());

  // Without a tray nothing more is built. menu_, icon_ and dictate_action_ stay null, so in_tray()
  // is false, closing is not intercepted and SetDictating does nothing.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  menu_ = std::make_unique<QMenu>();
  dictate_action_ = menu_->addAction(QStringLiteral("Start dictation"));
  QObject::connect(dictate_action_, &QAction::triggered, [this] { dictate_(); });
  QObject::connect(menu_->addAction(QStringLiteral("Show Ondrel")), &QAction::triggered,
                   [this] { ShowWindow(); });
  menu_->addSeparator();
  QObject::connect(menu_->addAction(QStringLiteral("Quit Ondrel")), &QAction::triggered,
                   [] { QApplication::quit(); });

  icon_ = std::make_unique<QSystemTrayIcon>(MicrophoneIcon());
  icon_->setToolTip(QStringLiteral("Ondrel"));
  icon_->setContextMenu(menu_.get());
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     // Only a Trigger activation (a click) shows the window; other activations are
                     // left to the context menu.
                     if (reason == QSystemTrayIcon::Trigger) ShowWindow();
                   });
  icon_->show();

  // Not started here: eventFilter starts it when the window hides, and ShowWindow stops it.
  tray_watch_.setInterval(1000);
  QObject::connect(&tray_watch_, &QTimer::timeout, [this] {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) ShowWindow();
  });
}

AppTray::~AppTray() {
  qApp->removeEventFilter(this);
  // window_ is a QPointer, so a window that is already gone is skipped.
  if (window_) window_->removeEventFilter(this);
}

bool AppTray::in_tray() const {
  // Availability is checked again because the tray may have gone since the icon was shown.
  return icon_ != nullptr && icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void AppTray::SetDictating(bool dictating) {
  if (dictate_action_ == nullptr) return;
  dictate_action_->setText(dictating ? QStringLiteral("Finish dictation")
                                     : QStringLiteral("Start dictation"));
}

bool AppTray::eventFilter(QObject* watched, QEvent* event) {
  // Quitting closes every window first and gives up when one stays open: the window closes then.
  if (watched == qApp && event->type() == QEvent::Quit) quitting_ = true;
  if (watched == window_ && event->type() == QEvent::Close) {
    // When quitting, or with no tray, the close passes through; otherwise it is swallowed and the
    // window is hidden.
    if (!quitting_ && in_tray()) {
      event->ignore();
      window_->hide();
      tray_watch_.start();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void AppTray::ShowWindow() {
  // Stopped first, so the watch stops firing once the window is visible again.
  tray_watch_.stop();
  if (!window_) return;
  window_->showNormal();
  window_->raise();
  window_->activateWindow();
}

}  // namespace engine
