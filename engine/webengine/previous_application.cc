#include "webengine/previous_application.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QString>
#include <chrono>

namespace engine {

PreviousApplication::PreviousApplication(pid_t own_process, const Watcher& watch, QObject* parent)
    : QObject(parent), own_process_(own_process) {
  if (watch) {
    // The application in front is read on the watch's thread as soon as it is told, so that one
    // the user passed through on the way back to Ondrel is still seen.
    watch_ = watch([this] {
      std::optional<desktops::BackendApplication> front =
          desktops::InstalledDesktopBackend().FrontmostApplication();
      QMetaObject::invokeMethod(
          this, [this, front = std::move(front)] { Remember(front); }, Qt::QueuedConnection);
    });
  }
  if (!watch_) {
    timer_.setInterval(std::chrono::milliseconds(250));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start();
  }
  // Ondrel giving up the focus is another application coming to the front: seen at once, however
  // briefly it stays there before the user comes back to Ondrel.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { Look(); });
  Look();
}

void PreviousApplication::Look() {
  Remember(desktops::InstalledDesktopBackend().FrontmostApplication());
}

void PreviousApplication::Remember(std::optional<desktops::BackendApplication> front) {
  if (front && front->process_identifier != own_process_) last_ = std::move(front);
}

QJsonValue PreviousApplication::Json() {
  // An application in front now (the tray's menu used from it) is the one.
  Look();
  if (!last_) return QJsonValue(QJsonValue::Null);
  return QJsonObject{
      {"bundleId", QString::fromStdString(last_->bundle_identifier.value_or(""))},
      {"appName", QString::fromStdString(last_->name.value_or(""))},
      {"processId", static_cast<double>(last_->process_identifier)},
  };
}

}  // namespace engine
