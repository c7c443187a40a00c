// Which desktop the process works on, chosen once as it starts: the simulated desktop (the default)
// or the real X11 desktop of $DISPLAY, by `--desktop x11|simulated` on the command line or, for
// hosts that cannot add options, ONDREL_DESKTOP=x11|simulated in the environment (the option wins).
#ifndef ENGINE_DESKTOP_CHOICE_H_
#define ENGINE_DESKTOP_CHOICE_H_

namespace engine {

// Takes `--desktop NAME` (or `--desktop=NAME`) out of the arguments and installs the chosen
// desktop, with its session directives. Returns 0 to go on, or the exit status to end with (64 for
// a bad choice, 69 when the X11 desktop is unavailable), having said why on standard error. Main
// thread, before any other thread starts.
int ChooseDesktop(int* argc, char** argv);

}  // namespace engine

#endif  // ENGINE_DESKTOP_CHOICE_H_
