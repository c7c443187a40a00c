// The speech recognition sessions of the page belong to the page's current load: every Start the
// page sends names the load as the session's owner, whatever owner the page itself wrote, and when
// the page goes (it reloads, its renderer ends, the window closes) every session of that load is
// cancelled with CancelAll, so that a page that never finished its dictation leaves no recogniser
// behind. The owner is "page load N", N counting the page's loads (its first is 1).
//
// The host encodes the two fields it sets itself rather than through a descriptor: the request's
// owner is SpeechStartRequest field 3 and SpeechOwner field 1 (speech_recognition.proto), strings
// both. A field given twice in protobuf's encoding takes its last value, so the owner appended to
// the page's request replaces the page's own.
//
// Threads: GUI thread, as the host object that owns it.
#ifndef ENGINE_WEBENGINE_PAGE_SPEECH_SESSIONS_H_
#define ENGINE_WEBENGINE_PAGE_SPEECH_SESSIONS_H_

#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class PageSpeechSessions {
 public:
  // Whether `service`.`method` opens a session, so that its request must be passed to Stamp.
  static bool OpensSession(std::string_view service, std::string_view method);

  // The page's Start request with the current load as its owner; remembers that this load opened a
  // session.
  QByteArray Stamp(const QByteArray& start_request);

  // The page's load ended (also before its first load): the SpeechOwner request of the CancelAll
  // that ends its sessions, or nothing when it started none. The next load gets the next owner.
  std::optional<std::string> EndLoad();

  // The owner the current load's sessions are started with.
  std::string owner() const;

 private:
  int load_ = 0;  // the loads started so far; the first one makes it 1
  bool started_ = false;
};

}  // namespace engine

#endif  // ENGINE_WEBENGINE_PAGE_SPEECH_SESSIONS_H_
