// The permissions panel: the status of the microphone and accessibility permissions as the host
// reports them, with buttons to request each and to open its page of the system settings.
import {
  PermissionStatus,
  PermissionType,
  SystemPermissionsService,
} from "gen:permissions_pb.js";
import { CallRejected } from "./bridge/host_bridge.js";
import { callMethod } from "./bridge/service_client.js";

/** The permissions the panel shows, by the `data-permission` of their rows. */
const PERMISSIONS = {
  microphone: { type: PermissionType.MICROPHONE, name: "microphone" },
  accessibility: { type: PermissionType.ACCESSIBILITY, name: "accessibility" },
};

const STATUS_WORDS = {
  [PermissionStatus.GRANTED]: "Granted",
  [PermissionStatus.DENIED]: "Denied",
  [PermissionStatus.NOT_DETERMINED]: "Not determined",
};

/** A status number in words; numbers the page does not know read "Unknown". */
export function statusInWords(status) {
  return STATUS_WORDS[status] ?? "Unknown";
}

function rejectionText(error) {
  return error instanceof CallRejected ? error.text : String(error?.message ?? error);
}

/** Drives the panel inside `root` over a connected HostBridge. */
export class PermissionsPanel {
  constructor(root, bridge) {
    this.root = root;
    this.bridge = bridge;
    this.errorLine = root.querySelector(".error");
    root.querySelector("[data-action=refresh]").addEventListener("click", () => this.refresh());
    for (const row of root.querySelectorAll("[data-permission]")) {
      const permission = PERMISSIONS[row.dataset.permission];
      row.querySelector("[data-action=request]").addEventListener("click", () =>
        this.act(`Could not request ${permission.name} access`, SystemPermissionsService.method.requestPermission, permission),
      );
      row.querySelector("[data-action=settings]").addEventListener("click", () =>
        this.act(`Could not open the settings for ${permission.name}`, SystemPermissionsService.method.openSystemSettings, permission),
      );
    }
    for (const button of root.querySelectorAll("button")) button.disabled = false;
  }

  /** Asks the host for every permission's status and shows it; the panel is busy meanwhile. */
  async refresh() {
    this.root.setAttribute("aria-busy", "true");
    try {
      const response = await callMethod(this.bridge, SystemPermissionsService.method.getPermissionsStatus);
      this.showStatuses(new Map(response.permissions.map((entry) => [entry.type, entry.status])));
      this.showError("");
    } catch (error) {
      this.showStatuses(new Map());
      this.showError(`Could not read the permissions: ${rejectionText(error)}`);
    } finally {
      this.root.setAttribute("aria-busy", "false");
    }
  }

  async act(whatFailed, method, permission) {
    try {
      await callMethod(this.bridge, method, { type: permission.type });
    } catch (error) {
      this.showError(`${whatFailed}: ${rejectionText(error)}`);
      return;
    }
    await this.refresh();
  }

  showStatuses(statusByType) {
    for (const row of this.root.querySelectorAll("[data-permission]")) {
      const { type } = PERMISSIONS[row.dataset.permission];
      const status = statusByType.get(type);
      row.querySelector(".status").textContent = status === undefined ? "Unknown" : statusInWords(status);
    }
  }

  showError(text) {
    this.errorLine.textContent = text;
    this.errorLine.hidden = text === "";
  }
}
