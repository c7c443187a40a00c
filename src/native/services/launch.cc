#include "rpc/launch.h"

#include "rpc/transport.h"
#include "services/automation_service_impl.h"
#include "services/frontmost_app_service_impl.h"
#include "services/recording_overlay_service_impl.h"
#include "services/speech_recognition_service_impl.h"
#include "speech/pocketsphinx_engine.h"

void launch() {
  static auto* const automation = new AutomationServiceImpl();
  kz::rpc::RegisterService(automation);
  static auto* const frontmost_app = new FrontmostAppServiceImpl();
  kz::rpc::RegisterService(frontmost_app);
  static auto* const recording_overlay = new RecordingOverlayServiceImpl();
  kz::rpc::RegisterService(recording_overlay);
  // The engine loads no model until the first dictation.
  static auto* const speech_engine = new speech::PocketsphinxEngine();
  // The indicator's glow follows the level of the audio being dictated.
  static auto* const speech_recognition =
      new SpeechRecognitionServiceImpl(*speech_engine, &ShowIndicatorInputLevel);
  kz::rpc::RegisterService(speech_recognition);
}
