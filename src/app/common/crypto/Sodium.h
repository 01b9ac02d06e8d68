#pragma once

namespace qf {

// Initialises libsodium once per process; safe to call from anywhere, any number of times.
void ensureSodiumInitialised();

} // namespace qf
