// Types of Qt's QWebChannel client (npm `qwebchannel`, which ships none), as far as the page uses
// it, and of the transport the engine installs in the page.

/** The engine's channel transport, `qt.webChannelTransport`, or a stand-in of the same shape. */
interface QWebChannelTransport {
  send(message: string): void;
  onmessage: ((message: { data: string }) => void) | null;
}

// The engine's global `qt`, present from the page's first script on when the host installed its
// channel, and absent in a plain browser.
declare var qt: { webChannelTransport?: QWebChannelTransport } | undefined;

declare module "qwebchannel" {
  /** A connected channel: the objects the host published, by name, as the client built them. */
  export class QWebChannel {
    constructor(transport: QWebChannelTransport, initialised: (channel: QWebChannel) => void);
    readonly objects: { [name: string]: object | undefined };
  }
}
