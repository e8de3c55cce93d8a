"""The README and the guides in docs/ as a reader follows them: every link and picture leads to a
file of the source (and an anchor to a heading of that page), every C and Python example is the
samples' own text, which the tests build and run (a whole file, or lines of one in their order),
every command that gives kevuarray its names quotes them, since a shell ends a command at ';';
every picture that a command of the source tree saves goes under build/, never among the sources;
a page that starts the simulated device in the background says how to stop it; and the pages
written for Windows give no command of the Linux build.

Usage: check_docs.py SOURCE_DIR"""
import glob
import os
import re
import sys

SOURCE = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        print("FAILED: " + what)
        failures.append(what)


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def anchors(text):
    """The anchors of a page's headings, as GitHub and pandoc make them."""
    found = set()
    for heading in re.findall(r"^#+ (.*)$", text, re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        found.add(slug)
    return found


# The programs the tests run, whose text the examples show.
SAMPLES = {"c": glob.glob(os.path.join(SOURCE, "samples/c/*.c")),
           "python": glob.glob(os.path.join(SOURCE, "python/examples/*.py"))}


def is_excerpt(block, language):
    lines = block.rstrip("\n").split("\n")
    for sample in SAMPLES[language]:
        text = read(sample)
        if block == text:
            return True
        sample_lines = text.split("\n")
        for start in range(len(sample_lines) - len(lines) + 1):
            if sample_lines[start:start + len(lines)] == lines:
                return True
    return False


PICTURE = re.compile(r"\.(png|jpe?g|bmp|gif)$", re.I)
# The pages written for the Windows download's reader, who has no build tree.
WINDOWS_PAGES = ("docs/windows.md", "docs/vba.md")
LINUX_BUILD = re.compile(r"cmake --preset|build/native|bash scripts/")


def shell_lines(text):
    """The lines of the page's shell blocks and of its terminal transcripts ("$ ..."): what a reader
    runs in the source tree."""
    lines = [line for block in re.findall(r"```sh\n(.*?)```", text, re.S) for line in block.splitlines()]
    return lines + [line[2:] for line in text.splitlines() if line.startswith("$ ")]


def saved_pictures(line):
    """The picture files a command line names, but the pictures it reads (--image FILE)."""
    words = re.sub(r"\s#.*$", "", line).replace("'", " ").replace('"', " ").split()
    return [word for before, word in zip([""] + words, words) if PICTURE.search(word) and before != "--image"]


pages = [os.path.join(SOURCE, "README.md")] + sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))
checked = {"links": 0, "examples": 0, "kevuarray": 0, "pictures": 0}
for page in pages:
    text = read(page)
    name = os.path.relpath(page, SOURCE)
    # Code blocks hold no links; what looks like one there is code.
    prose = re.sub(r"```.*?```", "", text, flags=re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", prose):
        if re.match(r"^[a-z][a-z+.-]*:", target):
            continue
        path, _, anchor = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        check(os.path.exists(resolved), f"{name} links {target}, which is not there")
        if anchor and resolved.endswith(".md") and os.path.exists(resolved):
            check(anchor in anchors(read(resolved)), f"{name} links {target}, a heading that page lacks")
        checked["links"] += 1
    for language, block in re.findall(r"```(c|python)\n(.*?)```", text, re.S):
        check(is_excerpt(block, language), f"{name} shows {language} that is no sample's text:\n{block}")
        checked["examples"] += 1
    commands = re.findall(r"`([^`\n]*kevuarray [^`\n]*)`", text)
    commands += [line for line in text.splitlines() if re.match(r"^(\$ )?\S*kevuarray(\.exe)? ", line)]
    for command in commands:
        check(";" not in re.sub(r'"[^"]*"', "", command), f"{name}: names unquoted in {command}")
        checked["kevuarray"] += 1
    lines = shell_lines(text)
    for line in lines:
        for picture in saved_pictures(line):
            check(picture.startswith("build/"), f"{name}: {line} saves {picture} among the sources, not under build/")
            checked["pictures"] += 1
    started = [index for index, line in enumerate(lines) if re.search(r"kevusim\b.*&\s*(sleep|$)", line)]
    if started:
        check(re.search(r"`kill [^`]+`|^kill ", text[text.index(lines[started[0]]):], re.M) is not None,
              f"{name} starts the simulated device in the background and never says how to stop it")
    if name in WINDOWS_PAGES:
        found = LINUX_BUILD.findall(text)
        check(not found, f"{name}, a page for Windows, gives commands of the Linux build: {found}")

print(f"{len(pages)} pages: {checked['links']} links, {checked['examples']} examples, "
      f"{checked['kevuarray']} kevuarray commands, {checked['pictures']} saved pictures checked")
check(checked["links"] and checked["examples"] and checked["kevuarray"] and checked["pictures"],
      "the pages have links, examples, commands and pictures saved")
sys.exit(1 if failures else 0)
