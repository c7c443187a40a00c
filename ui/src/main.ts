// The page's start: connect to the host, then bring up the permissions panel and the dictation
// control. The page stays where it is: nothing on it navigates, and dropped links or files are
// refused rather than opened.
import { connectToHost } from "./bridge/host_bridge.js";
import { rejectionText } from "./bridge/rejection.js";
import { DictationControl } from "./dictation_control.js";
import { findElement } from "./page_elements.js";
import { PermissionsPanel } from "./permissions_panel.js";

for (const type of ["dragover", "drop"]) {
  window.addEventListener(type, (event) => event.preventDefault());
}

const connection = findElement(document, "#connection", HTMLElement);

connectToHost().then(
  (bridge) => {
    connection.textContent = "Connected.";
    document.body.dataset.connection = "connected";
    const panel = new PermissionsPanel(findElement(document, "#permissions", HTMLElement), bridge);
    new DictationControl(findElement(document, "#dictation", HTMLElement), bridge);
    bridge.announceReady();
    panel.refresh();
  },
  (error: unknown) => {
    connection.textContent = rejectionText(error);
    document.body.dataset.connection = "unavailable";
  },
);
