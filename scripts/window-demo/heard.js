// Waits until the page has heard the sentence: words recognised, then the microphone silent again
// (the fake microphone plays its file once, silence after it). Returns the words heard so far.
const dictation = document.getElementById("dictation");
const heard = document.getElementById("heard");
const level = document.getElementById("level");
const settled = (accept) => new Promise((resolve) => {
  if (accept()) return resolve();
  const observer = new MutationObserver(() => {
    if (accept()) { observer.disconnect(); resolve(); }
  });
  observer.observe(dictation, { attributes: true, subtree: true, childList: true, characterData: true });
});
await settled(() => dictation.dataset.state !== "listening" || (!heard.classList.contains("empty") && level.value === 0));
// Two frames, so the screen shows what the page now holds.
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return { state: dictation.dataset.state, heard: heard.textContent };
