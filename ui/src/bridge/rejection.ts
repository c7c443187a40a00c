// How a failed call reaches the page's code, and the one way the page puts a failure into words.

/** A call the host (or the native library behind it) answered with a rejection text. */
export class CallRejected extends Error {
  /** The rejection text exactly as the host gave it. */
  readonly text: string;

  constructor(text: string) {
    super(text);
    this.name = "CallRejected";
    this.text = text;
  }
}

/**
 * The text to show for why something failed: a CallRejected's text as the host gave it, an
 * error's message, or any other thrown or rejected value as text.
 */
export function rejectionText(reason: unknown): string {
  if (reason instanceof CallRejected) return reason.text;
  const message = typeof reason === "object" && reason !== null && "message" in reason ? reason.message : undefined;
  return String(message ?? reason);
}
