// What a failed dictation step means for the user, in words: the texts the desktop services, the
// library's transport and the bridge answer with, matched byte for byte, each put as a reason a
// user understands. A text matched by nothing here is the host's own sentence and is shown as it is.
import { CALL_NOT_TAKEN, UNREADABLE_REQUEST, UNREADABLE_RESPONSE } from "./bridge/protocol.js";

/** A restore's failure when no running application has the snapshot's bundle identifier. */
export const NO_RUNNING_APPLICATION = "No running application with bundle ID: ";
/** A restore's failure when the list of running applications gave none. */
export const APPLICATION_NOT_FOUND = "Application not found";

const CANNOT_DO_IT = "this version of Ondrel cannot do that.";
const NOT_UNDERSTOOD = "Ondrel and the desktop did not understand each other.";

/** The transport's and the bridge's texts, and the reason each gives the user. */
const REASONS = new Map<string, string>([
  ["Native RPC host is not available.", "Ondrel is not connected to the desktop."],
  ["Service not found.", CANNOT_DO_IT],
  ["Method not found.", CANNOT_DO_IT],
  [CALL_NOT_TAKEN, CANNOT_DO_IT],
  ["RPC canceled: callback destroyed without completion.", "the desktop gave no answer."],
  [UNREADABLE_RESPONSE, NOT_UNDERSTOOD],
  [UNREADABLE_REQUEST, NOT_UNDERSTOOD],
  ["Page unloaded.", "the window was reloaded meanwhile."],
]);

/** A service method's default answer: "Method Paste() not implemented." and its like. */
const NOT_IMPLEMENTED = /^Method \w+\(\) not implemented\.$/;

/** Why a step failed, in words: the host's text as a reason the user understands. */
export function reasonInWords(hostText: string): string {
  const reason = REASONS.get(hostText) ?? (NOT_IMPLEMENTED.test(hostText) ? CANNOT_DO_IT : undefined);
  if (reason !== undefined) return reason;
  return hostText === "" ? "no reason was given." : hostText;
}

/** A sentence: what failed, then why. */
export function failedStep(whatFailed: string, hostText: string): string {
  return `${whatFailed}: ${reasonInWords(hostText)}`;
}

/**
 * What a restore's failure means for the user. `name` is the application's name in words, `bundleId`
 * the snapshot's bundle identifier (empty when no application was in front at the start).
 */
export function restoreFailureInWords(hostText: string, name: string, bundleId: string): string {
  if (hostText === NO_RUNNING_APPLICATION + bundleId) {
    return bundleId === ""
      ? "No application was in front when the dictation started: nothing was pasted."
      : `${name} is no longer running: nothing was pasted.`;
  }
  if (hostText === APPLICATION_NOT_FOUND) return `${name} could not be found: nothing was pasted.`;
  return failedStep(`Could not bring ${name} back to the front`, hostText);
}
