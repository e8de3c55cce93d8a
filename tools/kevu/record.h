// kevu record: a relay that records everything a device and the programs that use it say to each
// other, for kevusim --replay to play back later.
#pragma once

// argv: what follows "record" on kevu's command line, argc its count. The exit status.
int RunRecord(int argc, char** argv);
