"""The tools' manual pages as man shows them: each renders without a warning from man or groff,
names its page, and carries every option that its tool's --help gives, at the build's version;
and its paragraphs are whole and apart: none begins at a tag's indent (the rest of a description
split from its tag), none is the stray line of a version, and the exit status opens one of its own
rather than trailing another.

Usage: check_man_pages.py VERSION MAN_DIR PAGE=PROGRAM...
  PROGRAM is what the page was made from (a script of the page's name for a verb of kevu)."""
import os
import re
import subprocess
import sys

version, man_dir, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


# As lintian renders a page to look for its faults.
environment = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
for page_and_program in pages:
    page, program = page_and_program.split("=", 1)
    path = os.path.join(man_dir, page + ".1.gz")
    shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path], env=environment,
                           capture_output=True, text=True)
    check(shown.returncode == 0 and shown.stderr == "", f"{page}(1) renders without warnings: {shown.stderr!r}")
    text = subprocess.run(["man", "-l", path], env=dict(environment, MANPAGER="cat"), capture_output=True,
                          text=True).stdout
    # man joins hyphenated words again only when told to; the options are compared without breaks.
    flat = re.sub(r"\u2010\s*|-\n\s*", "-", text)
    check(re.search(rf"^NAME\n\s+{re.escape(page)}\s+-\s+\S", text, re.M) is not None, f"{page}(1) names {page}")
    check(f"{page} {version}" in text, f"{page}(1) is of version {version}")
    body = text.split("\nSEE ALSO\n")[0]
    paragraphs = [paragraph for paragraph in re.split(r"\n\s*\n", body) if paragraph.strip()]
    split = [paragraph.strip() for paragraph in paragraphs if re.match(r" {8,}\S", paragraph)]
    check(not split, f"{page}(1) has no paragraph split from its tag; split: {split}")
    stray = [paragraph.strip() for paragraph in paragraphs if re.fullmatch(r"\s*\S+ library \S+\s*", paragraph)]
    check(not stray, f"{page}(1) has no stray version line: {stray}")
    glued = [paragraph.strip() for paragraph in paragraphs if re.search(r"\S\s+Exit status", paragraph)]
    check(not glued, f"{page}(1) gives its exit status in a paragraph of its own; glued: {glued}")
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    options = sorted(set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_text)))
    check(options, f"{program} --help gives options")
    missing = [option for option in options if option not in flat]
    check(not missing, f"{page}(1) carries every option of --help; missing: {missing}")

sys.exit(1 if failures else 0)
