// Types the transcript into the page and starts the dictation; returns once the page listens.
const dictation = document.getElementById("dictation");
const state = () => dictation.dataset.state;
const headline = () => dictation.querySelector(".state").textContent;
const settled = (accept) => new Promise((resolve) => {
  if (accept()) return resolve();
  const observer = new MutationObserver(() => {
    if (accept()) { observer.disconnect(); resolve(); }
  });
  observer.observe(dictation, { subtree: true, childList: true, characterData: true, attributes: true });
});
document.getElementById("transcript").value = "Meet at the station at nine.";
dictation.querySelector("[data-action=dictate]").click();
await settled(() => state() === "listening" || state() === "failed");
// Two frames, so the screen shows what the page now holds.
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return { state: headline() };
