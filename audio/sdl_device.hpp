#pragma once
// The SDL audio device: the default playback device opened as one SDL audio stream (signed 16-bit,
// stereo, 48000 Hz) whose callback runs the mixer on SDL's audio thread. It registers itself as
// the device back-end "sdl" (see audio/device.hpp); create_sdl_device makes one directly.

#include "audio/device.hpp"
