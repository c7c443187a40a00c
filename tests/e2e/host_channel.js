// A second client of the host's channel beside the page's own, for tests and figures that run
// scripts in the page (the window tests, bench/page_run, the page tests' browser runs). It is the
// page's own bridge module (ui/src/bridge/) on a share of the page's transport: ui/build.mjs bundles
// this file with it into modules/host_channel.js, which defines `ondrelTestClient`. A page script
// starts with that bundle and then
//
//   const hostChannel = await ondrelTestClient.connect();
//
// `hostChannel.bridge` is a HostBridge (`invoke`, `setClipboardText`, `call`), and
// `hostChannel.call(slot, args)` calls a slot of the host exactly as any page could, with
// arguments of any shape, resolving with the answer as the protocol reads it. Nothing of this is
// part of the page: the tests inject it.
import { connectToHost, fetchStagedBytes } from "../../ui/src/bridge/host_bridge.ts";
import { readAnswer } from "../../ui/src/bridge/protocol.ts";

const RESPONSE = 10;
// Added to this client's message ids on the way out, so that the channel's responses to them are
// told apart from the page's, whose ids count from 0.
const ID_OFFSET = 1e12;

/**
 * A transport for a second channel client over `transport`, whose messages the page's client
 * receives: responses to this client's own messages come to it (a second response to one is
 * counted in `extraResponses` and dropped), everything else still goes to the page.
 */
function shareOf(transport) {
  const pageOnMessage = transport.onmessage;
  const answered = new Set();
  const share = {
    onmessage: null,
    extraResponses: 0,
    // The client's messages end with their id, `"id":N}`, when they have one; it is moved without
    // parsing the message again (a request's base64 may be long).
    send(message) {
      const at = message.lastIndexOf('"id":');
      const id = at < 0 ? "" : message.slice(at + 5, -1);
      if (!/^\d+$/.test(id) || !message.endsWith("}")) {
        transport.send(message);
        return;
      }
      transport.send(`${message.slice(0, at)}"id":${Number(id) + ID_OFFSET}}`);
    },
  };
  transport.onmessage = (message) => {
    const data = typeof message.data === "string" ? JSON.parse(message.data) : message.data;
    if (data.type === RESPONSE && data.id >= ID_OFFSET) {
      if (answered.has(data.id)) {
        share.extraResponses += 1;
        return;
      }
      answered.add(data.id);
      share.onmessage({ data: { ...data, id: data.id - ID_OFFSET } });
      return;
    }
    pageOnMessage?.(message);
  };
  return share;
}

/** Connects once per document; later calls give the same client. */
export async function connect() {
  if (globalThis.ondrelTestChannel) return globalThis.ondrelTestChannel;
  const transport = shareOf(globalThis.qt.webChannelTransport);
  // The paths of the host's staged bytes this client fetched, in order.
  const fetched = [];
  const bridge = await connectToHost(transport, {
    fetchStaged: (path) => {
      fetched.push(path);
      return fetchStagedBytes(path);
    },
  });
  const channel = {
    bridge,
    fetched,
    call: (slot, args) => new Promise((resolve) => bridge.host[slot](...args, resolve)).then(readAnswer),
    extraResponses: () => transport.extraResponses,
  };
  Object.defineProperty(globalThis, "ondrelTestChannel", { value: channel });
  return channel;
}
