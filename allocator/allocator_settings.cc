// mimalloc's settings for this application, made when the platform library is loaded.
//
// A segment (mimalloc's unit of memory from the system) whose blocks are all freed goes back to the
// system at once, rather than after a delay: mimalloc applies its delays only when it is next
// called, so after a peak an application that goes idle would keep the whole peak resident. Pages
// inside segments still in use keep mimalloc's own delay, so a buffer that grows and shrinks does
// not give its memory back and fault it in again on every step.
#include <mimalloc.h>

namespace {

__attribute__((constructor)) void ReturnFreedSegmentsAtOnce() {
  mi_option_set(mi_option_segment_decommit_delay, 0);
}

}  // namespace
