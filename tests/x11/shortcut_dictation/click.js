// Clicks the window's dictation button, as a user does; returns what the button said.
const button = document.querySelector("[data-action=dictate]");
const said = button.textContent;
button.click();
return { clicked: said };
