// Waits until the dictation has ended; returns its state and the sentence that says how it went.
const dictation = document.getElementById("dictation");
const settled = (accept) => new Promise((resolve) => {
  if (accept()) return resolve();
  const observer = new MutationObserver(() => {
    if (accept()) { observer.disconnect(); resolve(); }
  });
  observer.observe(dictation, { attributes: true, subtree: true, childList: true, characterData: true });
});
await settled(() => ["pasted", "copied", "unconfirmed", "failed"].includes(dictation.dataset.state));
// Two frames, so the screen shows what the page now holds.
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return { state: dictation.dataset.state, message: dictation.querySelector(".message").textContent };
