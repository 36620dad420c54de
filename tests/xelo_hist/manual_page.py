# The installed manual page: help2man's, with every option, the sections
# EXAMPLES, EXIT STATUS and FILES, no subsection inside OPTIONS (the
# reference text sits in DESCRIPTION), and nothing set in bold but options:
# no number such as -2.5 or -inf taken for one.
#   manual_page.py xelo-hist.1.gz
import gzip
import re
import sys

text = gzip.open(sys.argv[1]).read().decode()
problems = []
if not text.startswith('.\\" DO NOT MODIFY'):
    problems.append("not made by help2man")
sections = re.findall(r'^\.SH "?([^"\n]+)"?$', text, re.M)
for want in ["NAME", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES"]:
    if want not in sections:
        problems.append(f"no section {want} (sections: {sections})")
# A paragraph of the reference text that starts with an option would be set
# as an option's entry, hanging, its first line apart from the rest.
description = re.search(r"^\.SH DESCRIPTION\n(.*?)^\.SH ", text, re.M | re.S)
if description:
    for entry in re.findall(r"^\.(?:HP|TP)\n(.*)$", description.group(1), re.M):
        problems.append(f"DESCRIPTION sets a paragraph as an option: {entry!r}")
options = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", text, re.M | re.S)
if options and ".SS" in options.group(1):
    problems.append("a subsection runs on inside OPTIONS")
for option in ["bins", "bin\\-width", "density", "cumulative", "percentiles", "help\\-all"]:
    if f"\\fB\\-\\-{option}\\fR" not in text:
        problems.append(f"--{option} is not listed")
for bold in re.findall(r"\\fB(.*?)\\fR", text):
    if not re.fullmatch(r"\\-(\\-)?[a-z][a-z\\-]*|\\-[a-z]", bold):
        problems.append(f"set in bold: {bold!r}")
if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"sections {sections}: fine")
