"""Doing something at a steady pace: one every so many seconds from the first."""
from __future__ import annotations

import math
import time
from typing import Iterator, Optional


def paced(every: float, count: Optional[int]) -> Iterator[int]:
    """Yields 0, 1, 2, ... (count of them, or without end for None), each at its time: the first at
    once, then one every `every` seconds. The times follow the clock, not one another: a slow turn
    does not push the next one later, and one slower than the pace skips the times it missed
    instead of hurrying to catch up. every=0 goes as fast as the loop does."""
    due = time.monotonic()
    index = 0
    while count is None or index < count:
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        yield index
        index += 1
        due += every
        late = time.monotonic() - due
        if every > 0 and late > 0:
            due += math.ceil(late / every) * every
