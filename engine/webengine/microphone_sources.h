// Whether the system has an audio capture source, which is what the microphone permission means on
// Linux: there is no per-application permission, an application can record when a source exists.
// Follows Qt Multimedia's list of audio inputs as it changes. A test run's fake microphone (the
// engine capturing from a file, see window_mode.cc) is a source too.
//
// Threads: the watch is made and destroyed on the GUI thread; UseFakeCaptureSource is called before
// it is made; AudioCaptureSourceExists may be called from any thread.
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

// The engine captures from a file instead of the system's inputs: a source exists from now on,
// whatever Qt Multimedia lists.
void UseFakeCaptureSource();

// Whether an audio input existed when a watch last looked, or the fake one is in use; false while
// there is neither a watch nor the fake source.
bool AudioCaptureSourceExists();

}  // namespace engine

#endif  // ENGINE_WEBENGINE_MICROPHONE_SOURCES_H_
