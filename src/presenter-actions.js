'use strict';

// When the reader's keys and the global shortcuts act. They drive live playback; Stop also takes back a Start
// that is still fading in or counting down, so a presenter who started too early isn't left waiting for it.

function isStarting() {
  return startTimer !== null || (isModeSettled(playMode) && countdownCallback !== null);
}

function presenterActionActs(action) {
  return isPlaybackLive() || (action === 'stop' && isStarting());
}

// The pause shortcut also starts from edit mode: with the focus in the call app it is the presenter's only Start.
function onShortcutPressed(event) {
  const action = event?.payload?.action;
  if (!SHORTCUT_ACTIONS.includes(action)) return;
  if (action === 'pause' && isModeSettled(editMode)) startPlayback();
  else if (presenterActionActs(action)) runPresenterAction(action);
}
