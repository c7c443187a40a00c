// The page's start: connect to the host, then bring up the dictation control, the history, the
// settings and the permissions, and follow the host's state. The page stays where it is: nothing on
// it navigates, and dropped links or files are refused rather than opened.
import { AppClient } from "./bridge/app_client.js";
import type { AppState } from "./bridge/app_protocol.js";
import { openHostChannel, type HostBridge } from "./bridge/host_bridge.js";
import { rejectionText } from "./bridge/rejection.js";
import { showAlerts } from "./alerts.js";
import { DictationControl } from "./dictation_control.js";
import { DictationFailed, DictationFlow } from "./dictation_flow.js";
import { failedStep } from "./failure_words.js";
import { HistoryPanel } from "./history_panel.js";
import { findElement } from "./page_elements.js";
import { PermissionsPanel } from "./permissions_panel.js";
import { SettingsPanel } from "./settings_panel.js";
import { setUpTabs } from "./tabs.js";

for (const type of ["dragover", "drop"]) {
  window.addEventListener(type, (event) => event.preventDefault());
}

const connection = findElement(document, "#connection", HTMLElement);
setUpTabs(document);

/** Brings up the page's parts over the connected host. */
function start(bridge: HostBridge, app: AppClient): void {
  const control = new DictationControl(
    findElement(document, "#dictation", HTMLElement),
    findElement(document, "#state-badge", HTMLElement),
    bridge,
    app,
  );
  // Paste again runs a flow of its own: it needs no dictation, and listens to nothing.
  const pasting = new DictationFlow(bridge, app, () => {});
  const history = new HistoryPanel(findElement(document, "#history", HTMLElement), {
    copy: (text) =>
      bridge.setClipboardText(text).then(
        () => "The text is on the clipboard.",
        (error: unknown) => failedStep("Could not put the text on the clipboard", rejectionText(error)),
      ),
    pasteAgain: (entry) =>
      pasting.pasteAgain(entry.text).then(
        (delivered) => delivered.message,
        (error: unknown) => (error instanceof DictationFailed ? error.message : rejectionText(error)),
      ),
  });
  const alerts = findElement(document, "#alerts", HTMLElement);
  const follow = (state: AppState) => {
    control.applySettings(state.settings);
    history.show(state.history);
    showAlerts(alerts, state);
  };
  const settings = new SettingsPanel(findElement(document, "#settings", HTMLElement), app, follow);
  app.listen({
    shortcutPressed: () => control.shortcutPressed(),
    shortcutReleased: () => control.shortcutReleased(),
    dictationToggleRequested: () => control.toggle("window"),
    changed: follow,
  });
  app.state().then(
    (state) => {
      follow(state);
      settings.show(state.settings);
    },
    (error: unknown) => showAlerts(alerts, { shortcutProblem: "", notices: [failedStep("Could not read Ondrel's settings", rejectionText(error))] }),
  );
  const panel = new PermissionsPanel(findElement(document, "#permissions", HTMLElement), bridge);
  bridge.announceReady();
  panel.refresh();
}

openHostChannel().then(
  ({ bridge, app }) => {
    if (!app) throw new Error('The host did not publish "ondrelApp".');
    connection.textContent = "Connected.";
    document.body.dataset.connection = "connected";
    start(bridge, new AppClient(app));
  },
).catch((error: unknown) => {
  connection.textContent = rejectionText(error);
  document.body.dataset.connection = "unavailable";
});
