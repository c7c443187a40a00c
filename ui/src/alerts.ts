// The alerts under the header: a shortcut the desktop would not give Ondrel, and the problems the
// host met reading its files at start.
import type { AppState } from "./bridge/app_protocol.js";

/** Shows the state's alerts in `list`, hidden when there are none. */
export function showAlerts(list: HTMLElement, state: Pick<AppState, "shortcutProblem" | "notices">): void {
  const texts = [state.shortcutProblem, ...state.notices].filter((text) => text !== "");
  list.replaceChildren(
    ...texts.map((text) => {
      const item = document.createElement("li");
      item.textContent = text;
      return item;
    }),
  );
  list.hidden = texts.length === 0;
}
