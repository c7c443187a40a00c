// The page's start: connect to the host, then bring up the permissions panel and the dictation
// control. The page stays where it is: nothing on it navigates, and dropped links or files are
// refused rather than opened.
import { connectToHost } from "./bridge/host_bridge.js";
import { DictationControl } from "./dictation_control.js";
import { PermissionsPanel } from "./permissions_panel.js";

for (const type of ["dragover", "drop"]) {
  window.addEventListener(type, (event) => event.preventDefault());
}

const connection = document.getElementById("connection");

connectToHost().then(
  (bridge) => {
    // The connected bridge, for scripts the window mode runs in the page (its tests and figures).
    Object.defineProperty(window, "ondrelBridge", { value: bridge });
    connection.textContent = "Connected.";
    document.body.dataset.connection = "connected";
    const panel = new PermissionsPanel(document.getElementById("permissions"), bridge);
    new DictationControl(document.getElementById("dictation"), bridge);
    bridge.announceReady();
    panel.refresh();
  },
  (error) => {
    connection.textContent = error.message;
    document.body.dataset.connection = "unavailable";
  },
);
