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
return { state: dictation.dataset.state };
