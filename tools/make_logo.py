#!/usr/bin/python3
"""Draws the maker's wordmark strip: white "TARVIK SOFTWARE" on transparency, 120 x 1040,
turned a quarter turn clockwise so it reads top to bottom along the editor's right edge.

Run with Debian's python3 and python3-pil; the result is committed, so builds don't need it."""
import sys
from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 120, 1040
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
out = sys.argv[1] if len(sys.argv) > 1 else "resources/tarvik-software-logo_rot.png"

# Lay the text out horizontally on a canvas as long as the strip, then rotate it.
canvas = Image.new("RGBA", (HEIGHT, WIDTH), (255, 255, 255, 0))
draw = ImageDraw.Draw(canvas)
size = 96
while True:
    font = ImageFont.truetype(FONT, size)
    left, top, right, bottom = draw.textbbox((0, 0), "TARVIK SOFTWARE", font=font)
    if right - left <= HEIGHT - 40 and bottom - top <= WIDTH - 30:
        break
    size -= 1
x = (HEIGHT - (right - left)) // 2 - left
y = (WIDTH - (bottom - top)) // 2 - top
draw.text((x, y), "TARVIK SOFTWARE", font=font, fill=(255, 255, 255, 255))
# A thin rule above and below the wordmark gives the strip its frame.
draw.rectangle((20, 8, HEIGHT - 21, 11), fill=(255, 255, 255, 200))
draw.rectangle((20, WIDTH - 12, HEIGHT - 21, WIDTH - 9), fill=(255, 255, 255, 200))

strip = canvas.rotate(-90, expand=True)  # clockwise: the text reads from top to bottom
assert strip.size == (WIDTH, HEIGHT)
# Every visible pixel is pure white; only alpha varies.
strip.putdata([(255, 255, 255, a) if a else (0, 0, 0, 0) for (_, _, _, a) in strip.getdata()])
strip.save(out, optimize=True)
