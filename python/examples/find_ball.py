"""Finds the red ball: the camera picture, detection channel 0 (red) and a variable.

    python3 python/examples/find_ball.py 127.0.0.1 build/ball.png"""
import sys

import numpy as np

import kevu

address, path = sys.argv[1], sys.argv[2]
with kevu.Device(address, rcode=True) as robot:
    picture = robot.frame()          # numpy (144, 176, 3) uint8, RGB, top row first
    red = robot.channel_mask(0)      # numpy (72, 88) bool: where channel 0 sees red
    battery = robot.variable("NL_Battery")

rows, columns = np.nonzero(red)
if len(rows) == 0:
    print(f"no ball in sight; NL_Battery {battery}")
else:
    # A cell of the map covers 2 x 2 pixels of the picture.
    x, y = 2 * int(columns.mean()), 2 * int(rows.mean())
    picture[y, max(x - 20, 0):x + 20] = picture[max(y - 20, 0):y + 20, x] = (255, 255, 0)
    print(f"the ball is at ({x}, {y}); NL_Battery {battery}")
kevu.save(path, picture)
