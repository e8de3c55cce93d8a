// The processor time this process has used so far, user and system together, in seconds. One
// implementation per system, chosen by the build: a C runtime's clock() counts wall time on Windows.
#pragma once

double ProcessSeconds();
