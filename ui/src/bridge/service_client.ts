// Typed calls of the bridge's services: requests are encoded and responses decoded with the message
// code generated from the schemas, and the service and method names come from the same descriptors.
import { create, fromBinary, toBinary } from "@bufbuild/protobuf";
import { CallRejected, UNREADABLE_RESPONSE } from "./host_bridge.js";

/**
 * Calls one method (a DescMethod of the generated service descriptors, such as
 * `FrontmostAppService.method.snapshotFrontmostApp`) with a request given as a message or as an
 * initialiser of one; resolves with the decoded response, rejects with CallRejected.
 */
export async function callMethod(bridge, method, request = {}) {
  const requestBytes = toBinary(method.input, create(method.input, request));
  const responseBytes = await bridge.invoke(method.parent.typeName, method.name, requestBytes);
  try {
    return fromBinary(method.output, responseBytes);
  } catch {
    throw new CallRejected(UNREADABLE_RESPONSE);
  }
}
