// hidapi's own start-up, done once, on the first call that needs it.
#pragma once

/// Starts hidapi on the first call and answers whether it is running; hid_exit runs at process
/// end.
bool EnsureHidapiStarted();
