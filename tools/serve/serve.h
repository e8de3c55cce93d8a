// kevu serve: the device's live view and console in a web browser. tools/kevu/kevu_main.cpp hands its
// command line over.
#pragma once

// argv[0] is "serve"; the arguments follow. Returns the exit status.
int RunServe(int argc, char** argv);
