// Finishes the dictation; returns once the page has pasted the transcript (or failed to).
const dictation = document.getElementById("dictation");
const state = () => dictation.querySelector(".state").textContent;
const button = dictation.querySelector("[data-action=dictate]");
const settled = (accept) => new Promise((resolve) => {
  if (accept()) return resolve();
  const observer = new MutationObserver(() => {
    if (accept()) { observer.disconnect(); resolve(); }
  });
  observer.observe(dictation, { subtree: true, childList: true, characterData: true, attributes: true });
});
button.click();
await settled(() => !button.disabled && state() !== "Transcribing…");
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return { state: state() };
