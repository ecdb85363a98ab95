// The stop request a signal handler raises: long loops poll it and give up early,
// and the run then removes its unfinished folder.
#pragma once

void requestStop();  // async-signal-safe
bool stopRequested();
