// Whether the system has an audio capture source, which is what the microphone permission means on
// Linux: there is no per-application permission, an application can record when a source exists.
// Follows Qt Multimedia's list of audio inputs as it changes.
//
// Threads: the watch is made and destroyed on the GUI thread; AudioCaptureSourceExists may be
// called from any thread.
#ifndef ENGINE_WEBENGINE_MICROPHONE_SOURCES_H_
#define ENGINE_WEBENGINE_MICROPHONE_SOURCES_H_

#include <QAudioDevice>
#include <QMediaDevices>
#include <QObject>

namespace engine {

class AudioCaptureWatch : public QObject {
  Q_OBJECT

 public:
  explicit AudioCaptureWatch(QObject* parent = nullptr);

 private:
  void Update();

  QMediaDevices devices_;
};

// Whether an audio input existed when a watch last looked; false while there is no watch.
bool AudioCaptureSourceExists();

}  // namespace engine

#endif  // ENGINE_WEBENGINE_MICROPHONE_SOURCES_H_
