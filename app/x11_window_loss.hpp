#pragma once
// The game's window destroyed by another program (xdotool windowclose, a crashed window manager):
// Xlib reports each later request on it as an error, and its default handler ends the process on
// the first one, with no save. On SDL's x11 video driver the game answers errors about its own
// window with a quit request instead, so that it saves and ends as on a close.

namespace fenmoor::tallow {

// Installs the handler when SDL's video runs on the x11 driver; elsewhere does nothing. Errors about
// other resources go on to the handler that was there before (SDL's, which ends in Xlib's).
void answer_window_loss_with_quit();

}  // namespace fenmoor::tallow
