// Typed calls of the bridge's services: requests are encoded and responses decoded with the message
// code generated from the schemas, and the service and method names come from the same descriptors.
import { create, fromBinary, toBinary } from "@bufbuild/protobuf";
import type { DescMessage, DescMethod, MessageInitShape, MessageShape } from "@bufbuild/protobuf";
import type { HostBridge } from "./host_bridge.js";
import { UNREADABLE_RESPONSE } from "./protocol.js";
import { CallRejected } from "./rejection.js";

/**
 * A method of the generated service descriptors that takes one request and gives one response,
 * such as `FrontmostAppService.method.snapshotFrontmostApp`.
 */
export type UnaryMethod<Request extends DescMessage, Response extends DescMessage> = DescMethod & {
  methodKind: "unary";
  input: Request;
  output: Response;
};

/**
 * Calls `method` with a request given as a message or as an initialiser of one (an empty one when
 * left out); resolves with the decoded response, rejects with CallRejected.
 */
export async function callMethod<Request extends DescMessage, Response extends DescMessage>(
  bridge: Pick<HostBridge, "invoke">,
  method: UnaryMethod<Request, Response>,
  request?: MessageInitShape<Request>,
): Promise<MessageShape<Response>> {
  const requestBytes = toBinary(method.input, create(method.input, request));
  const responseBytes = await bridge.invoke(method.parent.typeName, method.name, requestBytes);
  try {
    return fromBinary(method.output, responseBytes);
  } catch {
    throw new CallRejected(UNREADABLE_RESPONSE);
  }
}
