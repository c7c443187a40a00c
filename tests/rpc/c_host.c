/* A host written in C: it includes the boundary header as a C host would and makes calls through it.
 * The C++ test drives it through CHostCall. */
#include <string.h>

#include "ondrel/kezmora_client.h"

static int answers;
static int replied;
static char answer_text[256];

static void RecordReply(uint64_t id, const char* data, size_t len) {
  (void)id;
  (void)data;
  (void)len;
  ++answers;
  replied = 1;
  answer_text[0] = '\0';
}

static void RecordReject(uint64_t id, const char* error) {
  (void)id;
  ++answers;
  replied = 0;
  strncpy(answer_text, error != NULL ? error : "", sizeof answer_text - 1);
  answer_text[sizeof answer_text - 1] = '\0';
}

/* Starts the library and makes one call with no request bytes. Returns the number of answers; the
 * last one's kind and text go to `*was_reply` and `text` (`size` bytes). */
int CHostCall(const char* service, const char* method, int* was_reply, char* text, size_t size) {
  answers = 0;
  AppMain();
  invoke(1, service, method, NULL, 0, &RecordReply, &RecordReject);
  *was_reply = replied;
  strncpy(text, answer_text, size - 1);
  text[size - 1] = '\0';
  return answers;
}
