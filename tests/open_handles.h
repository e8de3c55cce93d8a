// How many handles the process holds open (sockets, files, threads), so that a long run can show
// it leaves none behind. One implementation per system, chosen by the build.
#pragma once

// The count, or -1 where the system does not tell.
int CountOpenHandles();
