// The permissions panel: whether Ondrel may use the microphone and control the keyboard (the
// platform's accessibility permission), as the host reports it, with buttons to ask for each and to
// open its page of the system settings. A microphone permission that is not granted because there
// is no microphone at all reads "No microphone found", not "Not allowed", where the host says so.
import type { EmptySchema } from "@bufbuild/protobuf/wkt";
import {
  PermissionStatus,
  PermissionType,
  SystemPermissionsService,
  type PermissionTypeRequestSchema,
} from "gen:permissions_pb.js";
import { MicrophoneService } from "gen:microphone_pb.js";
import type { HostBridge } from "./bridge/host_bridge.js";
import { rejectionText } from "./bridge/rejection.js";
import { callMethod, type UnaryMethod } from "./bridge/service_client.js";
import { failedStep } from "./failure_words.js";
import { findElement, findElements } from "./page_elements.js";

/** A permission the panel shows: its type in the schemas and its name in sentences. */
interface Permission {
  type: PermissionType;
  name: string;
}

/** The permissions the panel shows, by the `data-permission` of their rows. */
const PERMISSIONS: Partial<Record<string, Permission>> = {
  microphone: { type: PermissionType.MICROPHONE, name: "the microphone" },
  accessibility: { type: PermissionType.ACCESSIBILITY, name: "keyboard control" },
};

/** The microphone's status when the system has no audio input at all. */
export const NO_MICROPHONE_WORDS = "No microphone found";

const STATUS_WORDS: Partial<Record<PermissionStatus, string>> = {
  [PermissionStatus.GRANTED]: "Allowed",
  [PermissionStatus.DENIED]: "Not allowed",
  [PermissionStatus.NOT_DETERMINED]: "Not asked yet",
};

/** A status number in words; numbers the page does not know read "Unknown". */
export function statusInWords(status: PermissionStatus): string {
  return STATUS_WORDS[status] ?? "Unknown";
}

/** The permission a row of the panel shows; throws when the row names none the page knows. */
function permissionOf(row: HTMLElement): Permission {
  const name = row.dataset.permission ?? "";
  const permission = PERMISSIONS[name];
  if (!permission) throw new Error(`The permissions panel has a row for "${name}", a permission it does not know.`);
  return permission;
}

/** A method of the permissions service that acts on one permission. */
type PermissionAction = UnaryMethod<typeof PermissionTypeRequestSchema, typeof EmptySchema>;

/** Drives the panel inside `root` over a connected HostBridge. */
export class PermissionsPanel {
  private readonly root: HTMLElement;
  private readonly bridge: HostBridge;
  private readonly errorLine: HTMLElement;
  /** The rows, each with the permission it shows. */
  private readonly rows: { row: HTMLElement; permission: Permission }[];

  constructor(root: HTMLElement, bridge: HostBridge) {
    this.root = root;
    this.bridge = bridge;
    this.errorLine = findElement(root, ".error", HTMLElement);
    findElement(root, "[data-action=refresh]", HTMLButtonElement).addEventListener("click", () => this.refresh());
    this.rows = findElements(root, "[data-permission]", HTMLElement).map((row) => ({ row, permission: permissionOf(row) }));
    for (const { row, permission } of this.rows) {
      findElement(row, "[data-action=request]", HTMLButtonElement).addEventListener("click", () =>
        this.act(`Could not ask for ${permission.name}`, SystemPermissionsService.method.requestPermission, permission),
      );
      findElement(row, "[data-action=settings]", HTMLButtonElement).addEventListener("click", () =>
        this.act(`Could not open the settings for ${permission.name}`, SystemPermissionsService.method.openSystemSettings, permission),
      );
    }
    for (const button of findElements(root, "button", HTMLButtonElement)) button.disabled = false;
  }

  /** Asks the host for every permission's status and shows it; the panel is busy meanwhile. */
  async refresh(): Promise<void> {
    this.root.setAttribute("aria-busy", "true");
    try {
      const response = await callMethod(this.bridge, SystemPermissionsService.method.getPermissionsStatus);
      this.showStatuses(new Map(response.permissions.map((entry) => [entry.type, entry.status])));
      this.showMicrophoneFound(await this.microphoneFound());
      this.showError("");
    } catch (error) {
      this.showStatuses(new Map());
      this.showError(failedStep("Could not read the permissions", rejectionText(error)));
    } finally {
      this.root.setAttribute("aria-busy", "false");
    }
  }

  /** Calls `method` for `permission`, then shows the statuses anew; shows why when it fails. */
  private async act(whatFailed: string, method: PermissionAction, permission: Permission): Promise<void> {
    try {
      await callMethod(this.bridge, method, { type: permission.type });
    } catch (error) {
      this.showError(failedStep(whatFailed, rejectionText(error)));
      return;
    }
    await this.refresh();
  }

  private showStatuses(statusByType: Map<PermissionType, PermissionStatus>): void {
    for (const { row, permission } of this.rows) {
      const status = statusByType.get(permission.type);
      const cell = findElement(row, ".status", HTMLElement);
      cell.textContent = status === undefined ? "Unknown" : statusInWords(status);
      cell.dataset.status = status === undefined ? "unknown" : String(status);
    }
  }

  /** Whether the system has a microphone; null where the host does not say (no MicrophoneService). */
  private async microphoneFound(): Promise<boolean | null> {
    try {
      return (await callMethod(this.bridge, MicrophoneService.method.getMicrophone)).inputFound;
    } catch {
      return null;
    }
  }

  /** With no microphone at all, its row says so, and there is nothing to ask for. */
  private showMicrophoneFound(found: boolean | null): void {
    for (const { row, permission } of this.rows) {
      if (permission.type !== PermissionType.MICROPHONE) continue;
      findElement(row, "[data-action=request]", HTMLButtonElement).disabled = found === false;
      if (found !== false) continue;
      const cell = findElement(row, ".status", HTMLElement);
      cell.textContent = NO_MICROPHONE_WORDS;
      cell.dataset.status = "none";
    }
  }

  private showError(text: string): void {
    this.errorLine.textContent = text;
    this.errorLine.hidden = text === "";
  }
}
