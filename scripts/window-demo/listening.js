// Waits until the shortcut has started the dictation (or it failed); returns the page's state.
const dictation = document.getElementById("dictation");
const settled = (accept) => new Promise((resolve) => {
  if (accept()) return resolve();
  const observer = new MutationObserver(() => {
    if (accept()) { observer.disconnect(); resolve(); }
  });
  observer.observe(dictation, { attributes: true, subtree: true, childList: true, characterData: true });
});
await settled(() => ["listening", "failed"].includes(dictation.dataset.state));
// Two frames, so the screen shows what the page now holds.
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return { state: dictation.dataset.state };
