// Virtual key codes: positions on the keyboard, named after the key at that position on the ANSI
// layout, whatever character the active layout gives it.
#ifndef STANDIN_INCLUDE_HITOOLBOX_EVENTS_H_
#define STANDIN_INCLUDE_HITOOLBOX_EVENTS_H_

enum {
  kVK_ANSI_V = 0x09,
};

#endif  // STANDIN_INCLUDE_HITOOLBOX_EVENTS_H_
