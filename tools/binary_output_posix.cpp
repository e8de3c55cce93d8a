#include "tools/binary_output.h"

// Text and bytes are the same on this system.
void SetBinaryOutput(FILE*)
{
}
