// Types the transcript the dictation will deliver (the page's text field stands in for speech).
document.getElementById("transcript").value = "Meet at the station at nine.";
return { typed: true };
