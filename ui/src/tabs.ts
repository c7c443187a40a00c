// The window's panels behind tabs (History, Settings, Permissions): one shows at a time; the tabs
// follow the keyboard pattern of a tab list (arrows, Home and End move and select).
import { findElement, findElements } from "./page_elements.js";

/** Makes the tab list inside `root` show the panel of the selected tab. */
export function setUpTabs(root: ParentNode): void {
  const tabs = findElements(root, "[role=tab]", HTMLButtonElement);
  const select = (chosen: HTMLButtonElement) => {
    for (const tab of tabs) {
      const selected = tab === chosen;
      tab.setAttribute("aria-selected", String(selected));
      tab.tabIndex = selected ? 0 : -1;
      findElement(document, `#${tab.getAttribute("aria-controls")}`, HTMLElement).hidden = !selected;
    }
  };
  tabs.forEach((tab, index) => {
    tab.addEventListener("click", () => select(tab));
    tab.addEventListener("keydown", (event) => {
      const to = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: tabs.length - 1 }[event.key];
      if (to === undefined) return;
      event.preventDefault();
      const next = tabs[(to + tabs.length) % tabs.length];
      if (!next) return;
      select(next);
      next.focus();
    });
  });
  const first = tabs[0];
  if (first) select(first);
}
