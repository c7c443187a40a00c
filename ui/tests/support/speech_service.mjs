// Stand-ins for the native library's speech recognition service and the host's microphone service,
// served by a FakeHost, recording what the page asks of them.
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { create, fromBinary, toBinary } from "@bufbuild/protobuf";
import { distDir } from "./built.mjs";
import { reject, reply } from "./fake_host.mjs";

const generated = (file) => import(pathToFileURL(join(distDir, "../gen", file)).href);
const speech = await generated("speech_recognition_pb.js");
const microphone = await generated("microphone_pb.js");

/** A SpeechRecognitionService as the library serves it, recording what it is fed. */
export class SpeechServiceStandIn {
  /**
   * `finalText` answers Finish; `partial(n)` and `level(n)` answer the Feed of chunk n (from 1);
   * `startRejection` rejects Start; `feedRejection` rejects the Feed of chunk `feedRejection.at`.
   */
  constructor(
    host,
    {
      finalText = "thank you for your help with the project",
      partial = (n) => `${n} chunks`,
      level = (n) => Math.min(1, n / 100),
      startRejection,
      feedRejection,
    } = {},
  ) {
    this.starts = [];
    /** The chunks fed, in the order the calls came: { session, pcm }. */
    this.chunks = [];
    this.finished = [];
    this.cancelled = [];
    this.feedsWaiting = 0;
    this.mostFeedsWaiting = 0;
    const service = "SpeechRecognitionService";
    const answer = (message, value) => reply(toBinary(message, create(message, value)));
    host.serve(`${service}.Start`, (request) => {
      this.starts.push(fromBinary(speech.SpeechStartRequestSchema, request));
      return startRejection ? reject(startRejection) : answer(speech.SpeechSessionSchema, { session: 7n });
    });
    host.serve(`${service}.Feed`, (request) => {
      const chunk = fromBinary(speech.SpeechChunkSchema, request);
      this.chunks.push(chunk);
      const number = this.chunks.length;
      this.mostFeedsWaiting = Math.max(this.mostFeedsWaiting, ++this.feedsWaiting);
      // Answered in a later turn, as the library answers from the session's queue: a page that
      // sent the next chunk before this answer would be seen here.
      return new Promise((resolve) =>
        setTimeout(() => {
          this.feedsWaiting -= 1;
          if (feedRejection?.at === number) resolve(reject(feedRejection.text));
          else resolve(answer(speech.SpeechPartialSchema, { text: partial(number), level: level(number) }));
        }, 1),
      );
    });
    host.serve(`${service}.Finish`, (request) => {
      this.finished.push(fromBinary(speech.SpeechSessionSchema, request).session);
      return answer(speech.SpeechFinalSchema, { text: finalText });
    });
    host.serve(`${service}.Cancel`, (request) => {
      this.cancelled.push(fromBinary(speech.SpeechSessionSchema, request).session);
      return reply();
    });
  }

  /** Every sample fed, in order, as one array. */
  samples() {
    const all = new Int16Array(this.chunks.reduce((sum, chunk) => sum + chunk.pcm.length / 2, 0));
    let at = 0;
    for (const { pcm } of this.chunks) {
      all.set(new Int16Array(pcm.buffer.slice(pcm.byteOffset, pcm.byteOffset + pcm.length)), at);
      at += pcm.length / 2;
    }
    return all;
  }
}

/** Makes the host's MicrophoneService answer that an input is found or not, and allowed or not. */
export function serveMicrophone(host, { inputFound = true, captureAllowed = inputFound } = {}) {
  host.serve("MicrophoneService.GetMicrophone", reply(toBinary(microphone.MicrophoneAvailabilitySchema, create(microphone.MicrophoneAvailabilitySchema, { inputFound, captureAllowed }))));
}
