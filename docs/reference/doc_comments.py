"""Hands kevu.h to Doxygen with its comments as Doxygen's own (its INPUT_FILTER).

kevu.h is written in plain C89 comments that read well in the header itself: the first one about
the whole file, each other one about the declaration under it (or, on one line over another
comment, about several), and a line "---- Title ----" over each part; the file's comment is
the reference's front page too. This gives them to Doxygen as the file's description, each declaration's, and a named
group for each part; a #define that follows another under one comment shares that comment. Every
line stays where it is, so that Doxygen's line numbers are the header's own.

Usage: doc_comments.py HEADER (the filtered text on standard output)"""
import re
import sys

SECTION = re.compile(r"^/\* ---- (.*) ---- \*/$")
DEFINE = re.compile(r"^#define (\w+)")

lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
out = list(lines)
group_open = False
# The #define that the comment above a run of them is about, while the run goes on.
documented = None
comment_ended = False
for number, line in enumerate(lines):
    section = SECTION.match(line)
    define = DEFINE.match(line)
    if number == 0 and line == "/*":
        out[number] = "/** @file"
    elif section:
        # The group before it closes on the line above, which is blank.
        if group_open:
            out[number - 1] += "/** @} */"
        out[number] = f"/** @name {section.group(1)} */ /** @{{ */"
        group_open = True
    elif line.startswith("#ifdef __cplusplus") and group_open:
        out[number - 1] += "/** @} */"
        group_open = False
    elif line.startswith("/* ") and not (line.endswith("*/") and lines[number + 1].startswith("/*")):
        # (A one-line comment over another comment heads what follows, in the header alone.)
        out[number] = "/** " + line[3:]
    if define and comment_ended:
        documented = define.group(1)
    elif define and documented:
        out[number] += f" /**< @copydoc {documented} */"
    elif not define:
        documented = None
    comment_ended = line.endswith("*/") and not line.startswith("#")
# The reference's front page tells what the file's comment tells, and leads to every declaration.
# It follows the last line, so that no line moves.
opening = lines[1:lines.index(" */")]
text = "\n".join(line[3:] if line.startswith(" * ") else "" for line in opening)
out.append(f"/** @mainpage kevu.h\n{text}\n\nEvery declaration, by part: kevu.h */")
sys.stdout.write("\n".join(out))
