// Finishes the dictation; returns once the page has pasted the transcript (or failed to), with the
// sentence that says how it went.
const dictation = document.getElementById("dictation");
const state = () => dictation.dataset.state;
const message = () => dictation.querySelector(".message").textContent;
const button = dictation.querySelector("[data-action=dictate]");
const settled = (accept) => new Promise((resolve) => {
  if (accept()) return resolve();
  const observer = new MutationObserver(() => {
    if (accept()) { observer.disconnect(); resolve(); }
  });
  observer.observe(dictation, { subtree: true, childList: true, characterData: true, attributes: true });
});
button.click();
await settled(() => ["ready", "pasted", "copied", "unconfirmed", "failed"].includes(state()));
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return { state: message() };
