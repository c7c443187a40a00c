// A second client of the host's channel beside the page's own, for page scripts (the start of an
// async function's body): `hostChannel.call(slot, args)` calls an ondrelHost slot exactly as the
// page's QWebChannel would send it, and `hostChannel.answer(callId)` resolves with the one answer
// of a call, { replied: bool, payload } (the slot's result or the signal that answered it).
// Messages for this client's own requests and answers go to it alone; everything else still
// reaches the page's channel. Used by the window tests and the page figures' floor
// (bench/page_run).
const hostChannel = await (async () => {
  if (window.ondrelTestChannel) return window.ondrelTestChannel;
  const transport = qt.webChannelTransport;
  const pageOnMessage = transport.onmessage;
  const INIT = 3, INVOKE = 6, SIGNAL = 1, RESPONSE = 10;
  // Far above the page's own message ids and call ids, so neither side mistakes the other's.
  let nextMessageId = 1e12;
  const responses = new Map();
  const answers = new Map();  // callId -> { resolve, extra } (extra counts answers after the first)
  const signalNames = new Map();
  transport.onmessage = (message) => {
    const data = typeof message.data === "string" ? JSON.parse(message.data) : message.data;
    if (data.type === RESPONSE && responses.has(data.id)) {
      responses.get(data.id)(data.data);
      responses.delete(data.id);
      return;
    }
    if (data.type === SIGNAL && data.object === "ondrelHost") {
      const name = signalNames.get(data.signal);
      if (ANSWERS.includes(name) && answers.has(data.args[0])) {
        deliver(data.args[0], name, data.args[1]);
        return;
      }
    }
    pageOnMessage({ data });
  };
  // An answer of a call, from a signal or the slot's result: the first counts, later ones are
  // extra.
  const ANSWERS = ["replied", "repliedStaged", "rejected"];
  const deliver = (callId, kind, payload) => {
    const waiting = answers.get(callId);
    if (waiting.answered) {
      waiting.extra += 1;
    } else {
      waiting.answered = true;
      waiting.resolve({ replied: kind !== "rejected", payload });
    }
  };
  const send = (message) =>
    new Promise((resolve) => {
      const id = nextMessageId++;
      responses.set(id, resolve);
      transport.send(JSON.stringify({ ...message, id }));
    });
  const classes = await send({ type: INIT });
  // Each signal is listed by its name and by its full signature; the plain name is kept.
  for (const [name, index] of classes.ondrelHost.signals) {
    if (!name.includes("(")) signalNames.set(index, name);
  }
  const channel = {
    // Calls a slot; its answer is awaited under `answerId`, the call id it carries unless told.
    call(slot, args, answerId = args[0]) {
      if (!answers.has(answerId)) {
        let resolve;
        const promise = new Promise((done) => (resolve = done));
        answers.set(answerId, { resolve, answered: false, extra: 0, promise });
      }
      const id = nextMessageId++;
      // The slot's result is the answer when the host gave it at once.
      responses.set(id, (result) => {
        const [kind] = Object.keys(result ?? {});
        if (ANSWERS.includes(kind) && answers.has(answerId)) deliver(answerId, kind, result[kind]);
      });
      transport.send(JSON.stringify({ type: INVOKE, object: "ondrelHost", method: slot, args, id }));
      return answers.get(answerId).promise;
    },
    // The call's first answer, and later how many more came.
    answer: (callId) => answers.get(callId).promise,
    extraAnswers: (callId) => answers.get(callId)?.extra ?? 0,
    forget: (callId) => answers.delete(callId),
  };
  window.ondrelTestChannel = channel;
  return channel;
})();
